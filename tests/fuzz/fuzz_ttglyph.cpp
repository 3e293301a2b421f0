// An outline file of any bytes turned into the glyph element of the TTX
// document. The element must be well-formed (tags balanced in the order
// TTGlyph, contour, pt, instructions, assembly; every number attribute an
// integer; on 0 or 1; the start tag's bounds those of its points), and the
// file read whole must give what its lines through the reader and the glyph
// routine give, errors included.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The outline file lives in memory, so that no run leaves a file behind;
// the reader opens it by its name under /proc.
int OutlineFd()
{
    static const int fd = ::memfd_create("kq_fuzz_ttglyph", MFD_CLOEXEC);
    return fd;
}

void SetOutline(const std::string& Bytes)
{
    const int fd = OutlineFd();
    Check(fd >= 0 && ::ftruncate(fd, 0) == 0);
    Check(::pwrite(fd, Bytes.data(), Bytes.size(), 0) == static_cast<ssize_t>(Bytes.size()));
}

std::string OutlineName() { return WinPathFromNative("/proc/self/fd/" + std::to_string(OutlineFd())); }

bool IsInt(std::string_view s)
{
    if (!s.empty() && s[0] == '-')
        s.remove_prefix(1);
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0'))
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool closing = false, empty = false;
};

// Reads one tag at s[i] ('<'); false when it is not one.
bool ReadTag(std::string_view s, size_t& i, Tag& t)
{
    t = Tag{};
    if (s[i] != '<')
        return false;
    ++i;
    if (i < s.size() && s[i] == '/') {
        t.closing = true;
        ++i;
    }
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z')))
        t.name += s[i++];
    if (t.name.empty())
        return false;
    for (;;) {
        if (i >= s.size())
            return false;
        if (s[i] == '>') {
            ++i;
            return true;
        }
        if (s[i] == '/' && !t.closing) {
            t.empty = true;
            return ++i < s.size() && s[i++] == '>';
        }
        if (s[i] != ' ' || t.closing)
            return false;
        ++i;
        std::string a;
        while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z')))
            a += s[i++];
        if (a.empty() || i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '"')
            return false;
        i += 2;
        const size_t close = s.find('"', i);
        if (close == std::string_view::npos)
            return false;
        const std::string v(s.substr(i, close - i));
        if (v.find_first_of("<>&") != std::string::npos && a != "name")
            return false;
        t.attrs.emplace_back(a, v);
        i = close + 1;
    }
}

const std::string* Attr(const Tag& t, const char* name)
{
    for (const auto& [a, v] : t.attrs)
        if (a == name)
            return &v;
    return nullptr;
}

// The glyph element as the document holds it.
void CheckWellFormed(const std::string& g, const std::string& escapedName)
{
    const std::string_view s = g;
    std::vector<std::string> stack;
    size_t i = 0;
    bool sawRoot = false;
    long long xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool any = false;
    long long bx[4] = {0, 0, 0, 0};
    while (i < s.size()) {
        if (s[i] == '\r') {
            Check(i + 1 < s.size() && s[i + 1] == '\n');
            i += 2;
            continue;
        }
        Tag t;
        Check(ReadTag(s, i, t));
        if (t.closing) {
            Check(!stack.empty() && stack.back() == t.name);
            stack.pop_back();
            continue;
        }
        // Where each element may stand.
        const std::string parent = stack.empty() ? std::string() : stack.back();
        if (t.name == "TTGlyph") {
            Check(parent.empty() && !sawRoot);
            sawRoot = true;
            const std::string* n = Attr(t, "name");
            Check(n && *n == escapedName);
            if (t.empty) {
                Check(t.attrs.size() == 1);
            } else {
                Check(t.attrs.size() == 5);
                const char* keys[4] = {"xMin", "yMin", "xMax", "yMax"};
                for (int k = 0; k < 4; ++k) {
                    const std::string* v = Attr(t, keys[k]);
                    Check(v && IsInt(*v));
                    bx[k] = std::stoll(*v);
                }
            }
        } else if (t.name == "contour" || t.name == "instructions") {
            Check(parent == "TTGlyph" && !t.empty && t.attrs.empty());
        } else if (t.name == "assembly") {
            Check(parent == "instructions" && !t.empty && t.attrs.empty());
        } else if (t.name == "pt") {
            Check(parent == "contour" && t.empty && t.attrs.size() == 3);
            const std::string* x = Attr(t, "x");
            const std::string* y = Attr(t, "y");
            const std::string* on = Attr(t, "on");
            Check(x && y && on && IsInt(*x) && IsInt(*y) && (*on == "0" || *on == "1"));
            const long long X = std::stoll(*x), Y = std::stoll(*y);
            if (!any) {
                xMin = xMax = X;
                yMin = yMax = Y;
                any = true;
            }
            xMin = std::min(xMin, X);
            xMax = std::max(xMax, X);
            yMin = std::min(yMin, Y);
            yMax = std::max(yMax, Y);
        } else {
            Check(false);
        }
        if (!t.empty)
            stack.push_back(t.name);
    }
    Check(sawRoot && stack.empty());
    // A full element has points, and its bounds are theirs.
    if (any) {
        Check(bx[0] == xMin && bx[1] == yMin && bx[2] == xMax && bx[3] == yMax);
    }
    Check(any == (g.find("xMin=") != std::string::npos));
}

template <class F>
std::optional<std::string> ErrorOf(F&& f)
{
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    } catch (const EInOutError&) {
        return std::string("too many points");
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!SysSettings)
        SysSettings = new TStringList;
    SysSettings->Clear();
    // The first byte picks the outline offsets.
    if (size > 0) {
        SysSettings->Add("q_xsp=" + std::to_string(static_cast<int>(data[0] & 0x0F) - 8));
        SysSettings->Add("q_ysp=" + std::to_string(-31 + static_cast<int>(data[0] >> 4)));
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    SetOutline(bytes);
    const std::string name = "uni<4E00>&\"x\"";
    const std::string escaped = "uni&#60;4E00&#62;&#38;&#34;x&#34;";

    std::string fast;
    const auto e1 = ErrorOf([&] { fast = EpsToTTGlyph(OutlineName(), name); });

    std::string plain;
    const auto e2 = ErrorOf([&] {
        TStringList lines, contours;
        lines.SetText(bytes);
        CleanList(lines);
        ParseEpsPath(lines, contours);
        plain = ReplaceStr(ContoursToTTGlyph(contours), "<q_glyNam>", escaped);
    });
    // Read from a file, the conversion error also names the file.
    Check(e1.has_value() == e2.has_value());
    if (e1) {
        Check(e1->size() >= e2->size() && e1->compare(e1->size() - e2->size(), e2->size(), *e2) == 0);
        return 0;
    }
    Check(fast == plain);
    CheckWellFormed(fast, escaped);
    return 0;
}
