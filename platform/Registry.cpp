/*
 * Answers a read-only HKEY_CLASSES_ROOT from XDG data files. Nothing is cached: ClassesRootKey
 * turns a backslash path into its default value on each call, looking up the MIME type of an
 * extension or the Exec line of a type's default desktop entry. RegOpenKeyRead accepts a path only
 * when ClassesRootKey gives it a value, and records the path under a fresh handle in a shared map.
 * RegQueryDefaultValue runs the lookup again for that path. RegCloseKey drops the handle.
 */
#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "platform/Classes.h"
#include "platform/CodePage.h"

namespace {

// Handle to full path, relative to HKEY_CLASSES_ROOT, for each key opened and not yet closed.
std::map<HKEY, std::string>& OpenKeys()
{
    static std::map<HKEY, std::string> keys;
    return keys;
}

HKEY& NextHandle()
{
    // Starts at 0x100 and only counts up, so a handle never equals 0, which a failed open leaves
    // in key, or HKEY_CLASSES_ROOT (1).
    static HKEY next = 0x100;
    return next;
}

std::string TrimBlanks(const std::string& s)
{
    size_t b = 0, e = s.size();
    // Carriage returns are stripped too, because getline on a binary stream leaves the \r of CRLF
    // lines in place.
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> SplitAt(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        // Empty fields are kept: "a::b" gives {"a", "", "b"}, and "" gives {""}.
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return out;
        start = p + 1;
    }
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    // An empty variable counts as unset.
    return (v && *v) ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", "/root"); }

std::vector<std::string> DirList(const char* name, const std::string& fallback)
{
    std::vector<std::string> out;
    for (auto& d : SplitAt(EnvOr(name, fallback), ':'))
        if (!d.empty())
            out.push_back(d);
    return out;
}

// Data folders, the user's first.
std::vector<std::string> DataDirs()
{
    std::vector<std::string> dirs{EnvOr("XDG_DATA_HOME", Home() + "/.local/share")};
    for (auto& d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        dirs.push_back(d);
    return dirs;
}

// An unreadable or missing file gives no lines, so callers simply move on to the next folder.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream f(path, std::ios::binary);
    std::string l;
    while (std::getline(f, l))
        lines.push_back(TrimBlanks(l));
    return lines;
}

// Values of Key in the [Group] of a key file (desktop entries, mimeapps.list).
std::optional<std::string> KeyFileValue(const std::string& path, const std::string& group, const std::string& key,
                                        bool ignoreKeyCase)
{
    bool inGroup = false;
    // Lines before the first group header are skipped, and the first matching key in the group
    // wins. A key with an empty value still yields a present but empty string.
    for (auto& l : ReadLines(path)) {
        if (l.empty() || l[0] == '#')
            continue;
        if (l[0] == '[') {
            // The header must match exactly after trimming; a later header of another group ends
            // the match.
            inGroup = l == "[" + group + "]";
            continue;
        }
        const size_t eq = l.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        const std::string k = TrimBlanks(l.substr(0, eq));
        if (ignoreKeyCase ? CompareTextAnsi(k, key) == 0 : k == key)
            return TrimBlanks(l.substr(eq + 1));
    }
    return std::nullopt;
}

// MIME type of a file extension (".htm"): the heaviest "*<ext>" glob of the
// first data folder that has one, else the built-in web-page types.
std::string MimeTypeOfExtension(const std::string& ext)
{
    const std::string glob = "*" + AsciiLower(ext);
    for (auto& dir : DataDirs()) {
        std::string best;
        long bestWeight = -1;
        for (auto& l : ReadLines(dir + "/mime/globs2")) {
            if (l.empty() || l[0] == '#')
                continue;
            // globs2 lines read weight:type:glob[:flags], for example "50:text/html:*.html".
            const auto f = SplitAt(l, ':');
            if (f.size() < 3)
                continue;
            const bool caseSensitive = f.size() > 3 && f[3].find("cs") != std::string::npos;
            // Entries flagged "cs" must match the extension byte for byte; all others match
            // without regard to ASCII case, so ".HTML" meets "*.html".
            if (caseSensitive ? f[2] != "*" + ext : AsciiLower(f[2]) != glob)
                continue;
            const long w = std::strtol(f[0].c_str(), nullptr, 10);
            // Strictly greater, so on equal weights the earlier line keeps the type. A weight that
            // is not a number counts as 0.
            if (w > bestWeight) {
                bestWeight = w;
                best = f[1];
            }
        }
        // The first folder with any match decides, even when a later folder holds a heavier glob.
        if (!best.empty())
            return best;
    }
    for (const char* e : {".htm", ".html", ".shtml", ".shtm"})
        if (AsciiLower(ext) == e)
            return "text/html";
    return {};
}

// The Exec line of an installed desktop entry, empty when not installed.
std::string DesktopExec(const std::string& desktopId)
{
    // An id holding '/' is refused, so it always names a file directly inside an applications
    // folder.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos)
        return {};
    for (auto& dir : DataDirs())
        if (auto exec = KeyFileValue(dir + "/applications/" + desktopId, "Desktop Entry", "Exec", false))
            if (!exec->empty())
                return *exec;
    return {};
}

// The Exec line of the default application for a MIME type.
std::string DefaultExecForType(const std::string& type)
{
    // Lists are searched in order: the user's config, the system config folders, then each data
    // folder's mimeapps.list and defaults.list.
    std::vector<std::string> lists{EnvOr("XDG_CONFIG_HOME", Home() + "/.config") + "/mimeapps.list"};
    for (auto& d : DirList("XDG_CONFIG_DIRS", "/etc/xdg"))
        lists.push_back(d + "/mimeapps.list");
    for (auto& d : DataDirs()) {
        lists.push_back(d + "/applications/mimeapps.list");
        lists.push_back(d + "/applications/defaults.list");
    }
    for (auto& list : lists) {
        // MIME types are matched without regard to case.
        const auto ids = KeyFileValue(list, "Default Applications", type, true);
        if (!ids)
            continue;
        // "a.desktop;b.desktop;" is tried in order. The empty field after the last ';' yields
        // nothing, because DesktopExec refuses an empty id. A list naming only uninstalled entries
        // falls through to the next list.
        for (auto& id : SplitAt(*ids, ';')) {
            const std::string exec = DesktopExec(TrimBlanks(id));
            if (!exec.empty())
                return exec;
        }
    }
    return {};
}

// The default value of a key below HKEY_CLASSES_ROOT; nullopt when the key
// does not exist.
std::optional<std::string> ClassesRootKey(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    if (path[0] == '.') {
        // An extension key has no subkeys.
        if (path.find('\\') != std::string::npos)
            return std::nullopt;
        const std::string type = MimeTypeOfExtension(AnsiToUtf8(path));
        if (type.empty())
            return std::nullopt;
        return Utf8ToAnsi(type);
    }
    static const std::string tail = "\\shell\\open\\command";
    // The tail is matched in lower case, so "\Shell\Open\Command" also matches. A path holding
    // only the tail, or an intermediate key such as "text/html\shell", counts as missing.
    if (path.size() <= tail.size() || AsciiLower(path.substr(path.size() - tail.size())) != tail)
        return std::nullopt;
    // "text/html\shell\open\command" looks up the type "text/html".
    const std::string exec = DefaultExecForType(AnsiToUtf8(path.substr(0, path.size() - tail.size())));
    if (exec.empty())
        return std::nullopt;
    return Utf8ToAnsi(exec);
}

} // namespace

long RegOpenKeyRead(HKEY parent, const std::string& subKey, HKEY& key)
{
    // Zeroed first so that every failure leaves no usable handle behind.
    key = 0;
    std::string path;
    if (parent != HKEY_CLASSES_ROOT) {
        const auto it = OpenKeys().find(parent);
        if (it == OpenKeys().end())
            return ERROR_INVALID_HANDLE;
        // Paths of child keys are joined with a backslash to the parent's stored path.
        path = it->second + "\\";
    }
    path += subKey;
    // A key exists only when it has a non-empty default value, so each intermediate key is missing
    // and the full path must be opened in one step.
    if (!ClassesRootKey(path))
        return ERROR_FILE_NOT_FOUND;
    key = NextHandle()++;
    OpenKeys()[key] = path;
    return ERROR_SUCCESS;
}

long RegQueryDefaultValue(HKEY key, char* data, uint32_t& size)
{
    const auto it = OpenKeys().find(key);
    if (it == OpenKeys().end())
        return ERROR_INVALID_HANDLE;
    // The value is computed again here, so it can differ from, or have vanished since, the time
    // the key was opened.
    const auto value = ClassesRootKey(it->second);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    // The terminating zero is counted: "text/html" needs 10 bytes.
    const uint32_t need = static_cast<uint32_t>(value->size() + 1);
    if (!data) {
        size = need;
        return ERROR_SUCCESS;
    }
    if (size < need) {
        size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value->c_str(), need);
    size = need;
    return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key)
{
    // Closing an unknown or already closed handle reports ERROR_INVALID_HANDLE.
    return OpenKeys().erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
