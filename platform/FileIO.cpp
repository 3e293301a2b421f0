#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "platform/CodePage.h"
#include "platform/RawFile.h"
#include "platform/SysUtils.h"

namespace {

// The entries of a list "d=/folder;e=/other" that are a character, "=" and
// an absolute folder; the others are skipped.
std::vector<std::string> DriveEntries(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        start = end + 1;
        if (entry.size() >= 3 && entry[1] == '=' && entry[2] == '/')
            out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

bool FolderHeldInGbk(const std::string& nativePath)
{
    std::string ansi;
    return Utf8ToAnsiExact(nativePath, ansi);
}

std::string FirstUnheldDriveFolder(const std::string& list)
{
    for (const std::string& entry : DriveEntries(list))
        if (!FolderHeldInGbk(entry.substr(2)))
            return entry.substr(2);
    return {};
}

namespace {

using DriveRoots = std::array<std::string, 26>;

// Drive Z: stays the root; a folder the program's GBK paths cannot name is
// no drive.
void ApplyDriveList(DriveRoots& m, const std::string& list)
{
    for (const std::string& entry : DriveEntries(list)) {
        if (!FolderHeldInGbk(entry.substr(2)))
            continue;
        const char l = static_cast<char>((entry[0] >= 'A' && entry[0] <= 'Z') ? entry[0] + 32 : entry[0]);
        if (l >= 'a' && l < 'z')
            m[static_cast<size_t>(l - 'a')] = entry.substr(2);
    }
}

DriveRoots& DriveMap()
{
    static DriveRoots map = [] {
        DriveRoots m;
        m['z' - 'a'] = "/";
        if (const char* list = std::getenv(kDriveMapVariable))
            ApplyDriveList(m, list);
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

} // namespace

void MapDrive(char letter, const std::string& nativeRoot)
{
    const char l = static_cast<char>((letter >= 'A' && letter <= 'Z') ? letter + 32 : letter);
    if (l < 'a' || l > 'z' || !FolderHeldInGbk(nativeRoot))
        return;
    DriveMap()[static_cast<size_t>(l - 'a')] = nativeRoot;
}

void MapDrives(const std::string& list) { ApplyDriveList(DriveMap(), list); }

std::string NativePath(const std::string& winPath)
{
    std::string p = winPath;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
        const char l = static_cast<char>(p[0] >= 'a' ? p[0] : p[0] + 32);
        const std::string& root = DriveMap()[static_cast<size_t>(l - 'a')];
        if (root.empty())
            return {};
        std::string rest;
        if (!AnsiToUtf8Exact(p.substr(2), rest))
            return {};
        rest = ReplaceAll(rest, '\\', '/');
        while (!rest.empty() && rest.front() == '/')
            rest.erase(0, 1);
        std::string out = root;
        if (out.back() != '/')
            out += '/';
        return out + rest;
    }
    if (p.find(':') != std::string::npos)
        return {};
    std::string native;
    if (!AnsiToUtf8Exact(p, native))
        return {};
    return ReplaceAll(native, '\\', '/');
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

std::string DisplayPath(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    return CutForMessage(n.empty() ? winPath : Utf8ToAnsi(n));
}

std::string FileErrorText(const std::string& what, const std::string& winPath, int err)
{
    return what + " \"" + DisplayPath(winPath) + "\": " + Utf8ToAnsi(std::strerror(err));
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

namespace {

// Opens for reading without waiting for a writer of a FIFO (links are
// followed: a link to a regular file is ordinary input); St tells what was
// opened. Only regular files are read, and those ignore the flag, so it
// stays. -1 and errno on failure.
int OpenNoWait(const std::string& native, struct stat& st)
{
    if (native.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::string NotRegularText(const std::string& winPath)
{
    return "Cannot open file \"" + DisplayPath(winPath) + "\": not a regular file";
}

// Reads the rest of Fd into the front of Buf from Size on, growing Buf,
// but never past MaxBytes + 1: true when the file ended within MaxBytes.
// A failing read returns false with Err set; a file over the bound returns
// false with Err 0.
template <class Buf>
bool ReadBounded(int fd, Buf& buf, size_t& size, size_t maxBytes, off_t fileSize, int& err)
{
    err = 0;
    const size_t want = std::min<size_t>(fileSize > 0 ? static_cast<size_t>(fileSize) : 0, maxBytes) + 1;
    if (buf.size() < want)
        buf.resize(std::max<size_t>(want, std::min<size_t>(65536, maxBytes + 1)));
    for (;;) {
        if (size == buf.size()) {
            if (size > maxBytes)
                return false;
            buf.resize(std::min(buf.size() * 2, maxBytes + 1));
        }
        const ssize_t r = ::read(fd, buf.data() + size, buf.size() - size);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (r == 0)
            return true;
        size += static_cast<size_t>(r);
    }
}

// A regular file opened for reading without waiting; its stat in St.
// EFOpenError (missing, unreadable, folder, FIFO, device, ...) names it.
int OpenFileForReading(const std::string& winPath, struct stat& st)
{
    const std::string n = NativePath(winPath);
    const int fd = OpenNoWait(n, st);
    if (fd < 0) {
        const int e = errno;
        throw EFOpenError(FileErrorText("Cannot open file", winPath, e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            throw EFOpenError(FileErrorText("Cannot open file", winPath, EISDIR));
        throw EFOpenError(NotRegularText(winPath));
    }
    return fd;
}

// The whole of the open regular file Fd (closed on the way) into the front
// of Buf; a file over MaxBytes, a failing read and a lack of memory raise
// EInOutError naming it.
template <class Buf>
void ReadWholeFile(int fd, const struct stat& st, const std::string& winPath, size_t maxBytes, Buf& buf, size_t& size)
{
    int err = 0;
    bool whole = false;
    if (static_cast<unsigned long long>(st.st_size) <= maxBytes) {
        try {
            whole = ReadBounded(fd, buf, size, maxBytes, st.st_size, err);
        } catch (const std::exception&) {
            err = ENOMEM;
        }
    }
    ::close(fd);
    if (err != 0)
        throw EInOutError(FileErrorText("Cannot read file", winPath, err));
    if (!whole)
        throw EInOutError(FileTooLargeText(winPath, maxBytes));
}

} // namespace

std::string FileTooLargeText(const std::string& winPath, size_t maxBytes)
{
    return "Cannot read file \"" + DisplayPath(winPath) + "\": it holds more than " +
           std::to_string(maxBytes) + " bytes, more than a file of its kind can need";
}

std::string ReadFileBytes(const std::string& winPath, size_t maxBytes)
{
    struct stat st {};
    const int fd = OpenFileForReading(winPath, st);
    std::string out;
    size_t size = 0;
    ReadWholeFile(fd, st, winPath, maxBytes, out, size);
    out.resize(size);
    return out;
}

std::string ReadFileStart(const std::string& winPath, size_t n)
{
    struct stat st {};
    const int fd = OpenFileForReading(winPath, st);
    std::string out(n, '\0');
    size_t size = 0;
    while (size < n) {
        const ssize_t r = ::read(fd, out.data() + size, n - size);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            throw EInOutError(FileErrorText("Cannot read file", winPath, e));
        }
        if (r == 0)
            break;
        size += static_cast<size_t>(r);
    }
    ::close(fd);
    out.resize(size);
    return out;
}

namespace {

// A name for a temporary file in Dir (ending in the separator), drawn at
// random. It stays short whatever the length of the file's own name, so
// that it is never the one that is too long.
std::string FreshTempName(const std::string& dir)
{
    static std::mutex m;
    static std::mt19937_64 rng(std::random_device{}());
    std::lock_guard<std::mutex> lock(m);
    return dir + ".kq" + std::to_string(::getpid()) + "_" + std::to_string(rng()) + ".tmp";
}

// The temporary files this process made and has not yet renamed or
// deleted, by native name: the file each name stood for.
struct OwnTemp {
    dev_t dev;
    ino_t ino;
};
std::mutex ownTempsLock;
std::map<std::string, OwnTemp>& OwnTemps()
{
    static std::map<std::string, OwnTemp> m;
    return m;
}

bool FindOwnTemp(const std::string& native, OwnTemp& t)
{
    std::lock_guard<std::mutex> lock(ownTempsLock);
    const auto it = OwnTemps().find(native);
    if (it == OwnTemps().end())
        return false;
    t = it->second;
    return true;
}

void ForgetOwnTemp(const std::string& native)
{
    std::lock_guard<std::mutex> lock(ownTempsLock);
    OwnTemps().erase(native);
}

// Writes to an own temporary file: opened without following a link, and
// only when it is still the file that was made.
void WriteOwnTemp(const std::string& winPath, const std::string& native, const OwnTemp& t, const std::string& bytes,
                  bool append)
{
    const int fd = ::open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0));
    if (fd < 0)
        throw EInOutError(FileErrorText("Cannot write file", winPath, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != t.dev || st.st_ino != t.ino) {
        ::close(fd);
        throw EInOutError("Cannot write file \"" + DisplayPath(winPath) +
                          "\": another file has taken the name of this temporary file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool ok = (append || ::ftruncate(fd, 0) == 0) && WriteAllBytes(fd, bytes.data(), bytes.size());
    const int e = errno;
    if (::close(fd) != 0 || !ok)
        throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : e));
}

} // namespace

std::string CreateTempFileBeside(const std::string& winPath)
{
    const size_t cut = winPath.rfind('\\');
    const std::string winDir = cut == std::string::npos ? std::string() : winPath.substr(0, cut + 1);
    for (;;) {
        const std::string name = FreshTempName(winDir);
        const std::string native = NativePath(name);
        const int fd = native.empty() ? -1
                                      : ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw EFCreateError(FileErrorText("Cannot create file", name, native.empty() ? ENOENT : errno));
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        std::lock_guard<std::mutex> lock(ownTempsLock);
        OwnTemps()[native] = OwnTemp{st.st_dev, st.st_ino};
        return name;
    }
}

namespace {

// Rewrites an open file from its start, as the class library's rewrite does.
bool RewriteInPlace(int fd, const std::string& bytes)
{
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAllBytes(fd, bytes.data(), bytes.size());
}

} // namespace

void WriteFileReplace(const std::string& winPath, const std::string& bytes)
{
    std::string n = NativePath(winPath);
    if (n.empty())
        throw EFCreateError(FileErrorText("Cannot create file", winPath, ENOENT));
    if (OwnTemp t{}; FindOwnTemp(n, t))
        return WriteOwnTemp(winPath, n, t, bytes, false);
    // Write through a symbolic link, as the file would be written in place.
    struct stat lst {};
    if (::lstat(n.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(n.c_str(), nullptr)) {
            n = real;
            std::free(real);
        }
    }
    // An existing file is opened for writing first, without emptying it:
    // that asks the system the same question a rewrite in place would, so a
    // file that may not be written stays as it is, whoever runs the program.
    int target = ::open(n.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (target < 0 && errno != ENOENT) {
        const int e = errno;
        struct stat there {};
        throw EFCreateError(FileErrorText(::stat(n.c_str(), &there) == 0 ? "Cannot open file for writing"
                                                                          : "Cannot create file",
                                          winPath, e));
    }
    struct stat st {};
    if (target >= 0 && (::fstat(target, &st) != 0 || !S_ISREG(st.st_mode))) {
        // A device or a pipe is written, never replaced by a plain file.
        ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) & ~O_NONBLOCK);
        const bool ok = WriteAllBytes(target, bytes.data(), bytes.size());
        const int e = errno;
        if (::close(target) != 0 || !ok)
            throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : e));
        return;
    }
    auto inPlace = [&] {
        const bool ok = RewriteInPlace(target, bytes);
        const int e = errno;
        const bool closed = ::close(target) == 0;
        target = -1;
        if (!ok || !closed)
            throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : e));
    };
    auto closeTarget = [&] {
        if (target >= 0)
            ::close(target);
        target = -1;
    };

    // The new content goes to a temporary file beside the old one, which it
    // replaces only when whole. Its name stays short whatever the length of
    // the file's own name, so that it is never the one that is too long.
    const size_t slash = n.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
    const std::string tmp = FreshTempName(dir);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        // A writable file in a folder that takes no new names.
        if (target >= 0 && (e == EACCES || e == EPERM))
            return inPlace();
        closeTarget();
        throw EFCreateError(FileErrorText("Cannot create file", winPath, e));
    }
    if (target >= 0) {
        // The replacement keeps the old file's owner and group where this
        // process may set them (the group alone when only that is allowed),
        // then its mode, which a change of owner may have cut.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
    }
    const bool ok = WriteAllBytes(fd, bytes.data(), bytes.size());
    const int werr = errno;
    if (::close(fd) != 0 || !ok) {
        ::unlink(tmp.c_str());
        closeTarget();
        throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : werr));
    }
    if (::rename(tmp.c_str(), n.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        // A folder whose sticky bit keeps others' files from being replaced.
        if (target >= 0 && (e == EACCES || e == EPERM))
            return inPlace();
        closeTarget();
        throw EFCreateError(FileErrorText("Cannot create file", winPath, e));
    }
    closeTarget();
}

void AppendFileBytes(const std::string& winPath, const std::string& bytes)
{
    const std::string n = NativePath(winPath);
    if (OwnTemp t{}; !n.empty() && FindOwnTemp(n, t))
        return WriteOwnTemp(winPath, n, t, bytes, true);
    const int fd = n.empty() ? -1 : ::open(n.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = n.empty() ? ENOENT : errno;
        // An existing file that refuses to open failed to open, not to be made.
        if (FileExists(winPath))
            throw EFCreateError(FileErrorText("Cannot open file for writing", winPath, e));
        throw EFCreateError(FileErrorText("Cannot create file", winPath, e));
    }
    const bool ok = WriteAllBytes(fd, bytes.data(), bytes.size());
    const int werr = errno;
    if (::close(fd) != 0 || !ok)
        throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : werr));
}

void CreateEmptyFile(const std::string& winPath)
{
    AppendFileBytes(winPath, {});
}

bool DeleteFileWin(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    ForgetOwnTemp(n);
    return !n.empty() && ::unlink(n.c_str()) == 0;
}

bool RenameFileWin(const std::string& oldWinPath, const std::string& newWinPath)
{
    const std::string from = NativePath(oldWinPath);
    const std::string to = NativePath(newWinPath);
    if (from.empty() || to.empty())
        return false;
    // An own temporary file moves only while its name still holds it.
    if (OwnTemp t{}; FindOwnTemp(from, t)) {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != t.dev || st.st_ino != t.ino)
            return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    ForgetOwnTemp(from);
    return true;
}

bool ReadFileIfExists(const std::string& winPath, std::vector<char>& buf, size_t& size, size_t maxBytes)
{
    size = 0;
    struct stat st {};
    const int fd = OpenNoWait(NativePath(winPath), st);
    if (fd < 0) {
        const int e = errno;
        if (!FileExists(winPath))
            return false;
        throw EFOpenError(FileErrorText("Cannot open file", winPath, e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder is no file; a FIFO or a device is one that is not read.
        if (S_ISDIR(st.st_mode))
            return false;
        throw EFOpenError(NotRegularText(winPath));
    }
    try {
        ReadWholeFile(fd, st, winPath, maxBytes, buf, size);
    } catch (...) {
        size = 0;
        throw;
    }
    return true;
}
