#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/CodePage.h"
#include "platform/SysUtils.h"

namespace {

std::array<std::string, 26>& DriveMap()
{
    static std::array<std::string, 26> map = [] {
        std::array<std::string, 26> m;
        m['z' - 'a'] = "/";
        return m;
    }();
    return map;
}

std::string ReplaceAll(std::string s, char from, char to)
{
    for (char& c : s)
        if (c == from)
            c = to;
    return s;
}

std::string Describe(const std::string& native, int err)
{
    return Utf8ToAnsi(native) + ": " + Utf8ToAnsi(std::strerror(err));
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void MapDrive(char letter, const std::string& nativeRoot)
{
    const char l = static_cast<char>((letter >= 'A' && letter <= 'Z') ? letter + 32 : letter);
    if (l < 'a' || l > 'z')
        return;
    DriveMap()[static_cast<size_t>(l - 'a')] = nativeRoot;
}

std::string NativePath(const std::string& winPath)
{
    std::string p = winPath;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
        const char l = static_cast<char>(p[0] >= 'a' ? p[0] : p[0] + 32);
        const std::string& root = DriveMap()[static_cast<size_t>(l - 'a')];
        if (root.empty())
            return {};
        std::string rest = ReplaceAll(AnsiToUtf8(p.substr(2)), '\\', '/');
        while (!rest.empty() && rest.front() == '/')
            rest.erase(0, 1);
        std::string out = root;
        if (out.back() != '/')
            out += '/';
        return out + rest;
    }
    if (p.find(':') != std::string::npos)
        return {};
    return ReplaceAll(AnsiToUtf8(p), '\\', '/');
}

std::string WinPathFromNative(const std::string& nativePath)
{
    const std::string p = ReplaceAll(Utf8ToAnsi(nativePath), '/', '\\');
    // Only an absolute name lies on drive Z:; a relative one stays relative.
    return !nativePath.empty() && nativePath[0] == '/' ? "Z:" + p : p;
}

namespace {
std::string& ExeNameOverride()
{
    static std::string name;
    return name;
}
} // namespace

void SetExeFileNameWin(const std::string& winPath) { ExeNameOverride() = winPath; }

std::string ExeFileNameWin()
{
    if (!ExeNameOverride().empty())
        return ExeNameOverride();
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "Z:\\brenfo2012";
    return WinPathFromNative(std::string(buf, static_cast<size_t>(n)));
}

bool FileExists(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    struct stat st {};
    return !n.empty() && ::stat(n.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    struct stat st {};
    return !n.empty() && ::stat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadFileBytes(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    const int fd = n.empty() ? -1 : ::open(n.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError("Cannot open file \"" + winPath + "\". " +
                          Describe(n.empty() ? winPath : n, n.empty() ? ENOENT : errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFOpenError("Cannot open file \"" + winPath + "\". " + Describe(n, EISDIR));
    }
    std::string out;
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            throw EInOutError("I/O error reading \"" + winPath + "\". " + Describe(n, e));
        }
        if (r == 0)
            break;
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return out;
}

void WriteFileReplace(const std::string& winPath, const std::string& bytes)
{
    std::string n = NativePath(winPath);
    if (n.empty())
        throw EFCreateError("Cannot create file \"" + winPath + "\". " + Describe(winPath, ENOENT));
    // Write through a symbolic link, as the file would be written in place.
    struct stat lst {};
    if (::lstat(n.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(n.c_str(), nullptr)) {
            n = real;
            std::free(real);
        }
    }
    // The temporary name stays short whatever the length of the file's own
    // name, so that it is never the one that is too long.
    const size_t slash = n.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
    static std::mt19937 rng(std::random_device{}());
    const std::string tmp = dir + ".kq" + std::to_string(::getpid()) + "_" + std::to_string(rng()) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + winPath + "\". " + Describe(n, errno));
    // Keep the permissions of the file that is being replaced.
    struct stat st {};
    if (::stat(n.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    const bool ok = WriteAll(fd, bytes);
    const int werr = errno;
    if (::close(fd) != 0 || !ok) {
        ::unlink(tmp.c_str());
        throw EInOutError("I/O error writing \"" + winPath + "\". " + Describe(n, ok ? EIO : werr));
    }
    if (::rename(tmp.c_str(), n.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw EFCreateError("Cannot create file \"" + winPath + "\". " + Describe(n, e));
    }
}

void AppendFileBytes(const std::string& winPath, const std::string& bytes)
{
    const std::string n = NativePath(winPath);
    const int fd = n.empty() ? -1 : ::open(n.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + winPath + "\". " +
                            Describe(n.empty() ? winPath : n, n.empty() ? ENOENT : errno));
    const bool ok = WriteAll(fd, bytes);
    const int werr = errno;
    if (::close(fd) != 0 || !ok)
        throw EInOutError("I/O error writing \"" + winPath + "\". " + Describe(n, ok ? EIO : werr));
}

void CreateEmptyFile(const std::string& winPath)
{
    AppendFileBytes(winPath, {});
}

bool DeleteFileWin(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    return !n.empty() && ::unlink(n.c_str()) == 0;
}

bool RenameFileWin(const std::string& oldWinPath, const std::string& newWinPath)
{
    const std::string from = NativePath(oldWinPath);
    const std::string to = NativePath(newWinPath);
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReadFileIfExists(const std::string& winPath, std::vector<char>& buf, size_t& size)
{
    size = 0;
    const std::string n = NativePath(winPath);
    const int fd = n.empty() ? -1 : ::open(n.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (!FileExists(winPath))
            return false;
        throw EFOpenError("Cannot open file \"" + winPath + "\". " + Describe(n, e));
    }
    if (buf.size() < 65536)
        buf.resize(65536);
    for (;;) {
        if (size == buf.size())
            buf.resize(buf.size() * 2);
        const ssize_t r = ::read(fd, buf.data() + size, buf.size() - size);
        if (r < 0) {
            const int e = errno;
            if (e == EINTR)
                continue;
            ::close(fd);
            size = 0;
            // A folder opens but does not read: it is no file.
            if (e == EISDIR)
                return false;
            throw EInOutError("I/O error reading \"" + winPath + "\". " + Describe(n, e));
        }
        if (r == 0)
            break;
        size += static_cast<size_t>(r);
    }
    ::close(fd);
    return true;
}
