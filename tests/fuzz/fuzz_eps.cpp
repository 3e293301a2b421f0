// An outline file of any bytes, split into lines and tidied the way the
// list-file loader does it, read into contours and each contour thinned.
// The reader's quick paths are checked against a plain rendering of the same
// steps with the toolkit's routines: same contours, same points, same errors.
// Read from a file, the bytes give the same contours; a FIFO or a device
// link in place of the file is refused at once, with the file named.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_codes.h"
#include "toolkit/mq3sys_folders.h"
#include "toolkit/mq3sys_strings.h"
#include "tests/fuzz/SpecialFiles.h"

namespace {

int Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

std::string Point(int x, int y, bool off)
{
    return IntToStrTrim(off ? Wrap(-static_cast<int64_t>(x)) : x) + "," + IntToStrTrim(Wrap(256 - static_cast<int64_t>(y)));
}

void PlainParse(const TStrings& lines, TStrings& contours)
{
    contours.Clear();
    std::string cur;
    int cx = 0, cy = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& l = lines[i];
        std::string w = l;
        int a = 0, b = 0;
        if (MatchPatternList("moveto|rlineto|rcurveto", l) > 0) {
            a = SplitFirstInt(" ", w);
            b = SplitFirstInt(" ", w);
        }
        if (l.find("moveto") != std::string::npos) {
            cx = a, cy = b;
            cur = Point(cx, cy, false);
        }
        if (l.find("rlineto") != std::string::npos) {
            cx = Wrap(int64_t(cx) + a), cy = Wrap(int64_t(cy) + b);
            cur += "#" + Point(cx, cy, false);
        }
        if (l.find("rcurveto") != std::string::npos) {
            cur += "#" + Point(Wrap(int64_t(cx) + a), Wrap(int64_t(cy) + b), true);
            const int c = SplitFirstInt(" ", w), d = SplitFirstInt(" ", w);
            cur += "#" + Point(Wrap(int64_t(cx) + c), Wrap(int64_t(cy) + d), true);
            const int e = SplitFirstInt(" ", w), f = SplitFirstInt(" ", w);
            cx = Wrap(int64_t(cx) + e), cy = Wrap(int64_t(cy) + f);
            cur += "#" + Point(cx, cy, true);
        }
        if (l.find("closepath") != std::string::npos)
            contours.Add(cur);
    }
}

void PlainSimplify(TStrings& points)
{
    if (points.Count() < 3)
        return;
    TStringList out;
    out.Add(points[0]);
    for (int i = 1; i < points.Count() - 1; ++i) {
        const TPoint cur = StrToPointXY(points[i]);
        const TPoint prev = StrToPointXY(out[out.Count() - 1]);
        const TPoint next = StrToPointXY(points[i + 1]);
        const bool drop = cur.X >= 0 && prev.X >= 0 && next.X >= 0 &&
                          ((cur.X == prev.X && cur.X == next.X) || (cur.Y == prev.Y && cur.Y == next.Y));
        if (!drop)
            out.Add(points[i]);
    }
    out.Add(points[points.Count() - 1]);
    points.Assign(out);
}

// Runs f; the conversion error's message when it raises one.
template <class F>
std::optional<std::string> ErrorOf(F&& f)
{
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return std::nullopt;
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const std::string& OutlineFile()
{
    static const std::string name = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_eps_" + std::to_string(::getpid()) + ".eps";
    }();
    return name;
}

// The bytes as an outline file: read as the stages read it, the contours
// are those of the lines; then the special files in its place.
void FromFile(const std::string& bytes, const TStrings& contours, bool converted)
{
    const std::string& native = OutlineFile();
    if (FILE* f = std::fopen(native.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } else {
        return;
    }
    TContourSet set;
    std::optional<std::string> failed;
    try {
        Check(ReadEpsFile(WinPathFromNative(native), set));
    } catch (const Exception& e) {
        failed = e.Message();
    }
    ::unlink(native.c_str());
    if (converted && !failed) {
        TStringList fromFile;
        set.ToStrings(fromFile);
        Check(fromFile.Lines() == contours.Lines());
    }
    special_files::CheckRefused(native, static_cast<int>(bytes.size()), [&] {
        TContourSet other;
        ReadEpsFile(WinPathFromNative(native), other);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TStringList lines;
    lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
    CleanList(lines);

    // Arbitrary lines as a point list (the quick point reading falls back).
    {
        TStringList mine, plain;
        mine.Assign(lines);
        plain.Assign(lines);
        const auto e1 = ErrorOf([&] { SimplifyPointList(mine); });
        const auto e2 = ErrorOf([&] { PlainSimplify(plain); });
        Check(e1 == e2);
        if (!e1)
            Check(mine.Lines() == plain.Lines());
    }

    TStringList contours, expected;
    const auto e1 = ErrorOf([&] { ParseEpsPath(lines, contours); });
    const auto e2 = ErrorOf([&] { PlainParse(lines, expected); });
    Check(e1 == e2);
    FromFile(std::string(reinterpret_cast<const char*>(data), size), contours, !e1);
    if (e1)
        return 0;   // an operand that looks numeric but is no 32-bit integer
    Check(contours.Lines() == expected.Lines());

    for (int i = 0; i < contours.Count(); ++i) {
        TStringList points;
        const std::string& c = contours[i];
        size_t start = 0;
        for (;;) {
            const size_t p = c.find('#', start);
            points.Add(c.substr(start, p == std::string::npos ? std::string::npos : p - start));
            if (p == std::string::npos)
                break;
            start = p + 1;
        }
        TStringList plain;
        plain.Assign(points);
        const int before = points.Count();
        const auto s1 = ErrorOf([&] { Check(SimplifyPointList(points) == points.Count() - 1 || before < 3); });
        const auto s2 = ErrorOf([&] { PlainSimplify(plain); });
        Check(s1 == s2);
        if (!s1)
            Check(points.Lines() == plain.Lines() && points.Count() <= before);
    }
    return 0;
}
