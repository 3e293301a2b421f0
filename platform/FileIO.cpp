/*
 * Maps the program's Windows-style GBK paths onto native UTF-8 paths and performs the reads and
 * writes the program needs, raising the class library's exceptions with texts built by
 * FileErrorText. A table of 26 drive roots turns "X:\rest" into a native path. It is filled once
 * from the environment variable kDriveMapVariable names and can be changed later by MapDrive and
 * MapDrives. NativePath returns an empty string for anything it cannot name, and callers treat
 * empty as failure. Temporary files the process creates are remembered by device and inode, so
 * later writes, appends and renames touch them only while the name still holds that file.
 */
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
#include <vector>

#include "platform/CodePage.h"
#include "platform/RawFile.h"
#include "platform/SysUtils.h"

namespace {

// The entries of a list "d=/folder;e=/other" that are a character, "=" and
// an absolute folder; the others are skipped.
std::vector<std::string> DriveEntries(const std::string& list)
{
    // The loop runs while start <= size, so the piece after the last ';' is still seen. Empty
    // pieces and malformed ones fail the size and form test. For example, "d=/data;x;e=/mnt" gives
    // "d=/data" and "e=/mnt".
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

// A native folder is usable only if its UTF-8 name converts to GBK and back unchanged, since the
// program names files by GBK strings.
bool FolderHeldInGbk(const std::string& nativePath)
{
    std::string ansi;
    return Utf8ToAnsiExact(nativePath, ansi);
}

// Returns the folder of the first well-formed entry that fails that test, or empty when all of
// them pass.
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
        // The letter is lower-cased, and the range check stops before 'z', so a z or Z entry, or a
        // character that is not a letter, changes nothing.
        const char l = static_cast<char>((entry[0] >= 'A' && entry[0] <= 'Z') ? entry[0] + 32 : entry[0]);
        if (l >= 'a' && l < 'z')
            m[static_cast<size_t>(l - 'a')] = entry.substr(2);
    }
}

DriveRoots& DriveMap()
{
    // Built on the first call of any path function: Z: at "/", then the environment list if the
    // variable is set.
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
    // Unlike the list, this accepts z, so it can move drive Z: away from the root. A letter
    // outside a–z, or a root that GBK cannot hold, is ignored without a report.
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
        // The letter is lower-cased to index the table, and an unmapped drive gives empty. The
        // rest must decode exactly from GBK; backslashes become slashes and leading slashes are
        // dropped. With d mapped to "/data", "D:\a\b" gives "/data/a/b" and "D:" alone gives
        // "/data/".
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
        // back() is safe, since root was checked non-empty above.
        if (out.back() != '/')
            out += '/';
        return out + rest;
    }
    // A colon anywhere other than after a leading letter cannot be mapped. A name without a drive
    // is converted as it stands, relative or already native.
    if (p.find(':') != std::string::npos)
        return {};
    std::string native;
    if (!AnsiToUtf8Exact(p, native))
        return {};
    return ReplaceAll(native, '\\', '/');
}

std::string WinPathFromNative(const std::string& nativePath)
{
    // The UTF-8 name is converted with '?' for what GBK lacks, so such a name does not map back to
    // the same file.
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
    // A name set by SetExeFileNameWin wins. Otherwise the link /proc/self/exe is read; only the n
    // bytes returned are used, and a failing read gives a fixed name on drive Z:.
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
    // Shows the native path in GBK when the Windows path maps, else the Windows path as given;
    // either is shortened by CutForMessage.
    const std::string n = NativePath(winPath);
    return CutForMessage(n.empty() ? winPath : Utf8ToAnsi(n));
}

std::string RealPathForMessage(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    // realpath allocates its result, which is freed once the message copy exists. An unmapped
    // path, or a name that does not resolve, falls back to DisplayPath.
    char* real = n.empty() ? nullptr : ::realpath(n.c_str(), nullptr);
    if (!real)
        return DisplayPath(winPath);
    const std::string out = CutForMessage(Utf8ToAnsi(real));
    std::free(real);
    return out;
}

std::string FileErrorText(const std::string& what, const std::string& winPath, int err)
{
    // Gives what, the quoted display path, then the system text for err, as in Cannot open file
    // "/data/a.txt": followed by ENOENT's text.
    return what + " \"" + DisplayPath(winPath) + "\": " + Utf8ToAnsi(std::strerror(err));
}

bool FileExists(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    struct stat st {};
    // stat follows symbolic links, so a link to a file counts as a file; an unmapped path is
    // neither a file nor a folder.
    return !n.empty() && ::stat(n.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    struct stat st {};
    return !n.empty() && ::stat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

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
    // want is one more than the expected size, so the read that returns 0 has room and the end is
    // seen without growing. A smaller start is raised to 64 KiB, capped at maxBytes + 1, for files
    // whose stat size is 0 or too small. For example, a fileSize of 100 with a 1 MiB bound gives a
    // want of 101 and a 65536-byte buffer.
    const size_t want = std::min<size_t>(fileSize > 0 ? static_cast<size_t>(fileSize) : 0, maxBytes) + 1;
    if (buf.size() < want)
        buf.resize(std::max<size_t>(want, std::min<size_t>(65536, maxBytes + 1)));
    for (;;) {
        if (size == buf.size()) {
            // A full buffer after the cap means maxBytes + 1 bytes were read, so the file is over
            // the bound. Otherwise the buffer doubles, capped at maxBytes + 1, so no read can pass
            // that count.
            if (size > maxBytes)
                return false;
            buf.resize(std::min(buf.size() * 2, maxBytes + 1));
        }
        const ssize_t r = ::read(fd, buf.data() + size, buf.size() - size);
        if (r < 0) {
            // A read cut short by a signal is simply repeated.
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
        // errno is saved before FileErrorText, whose calls may change it. The type is judged from
        // the stat that OpenNoWait filled for the same open.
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
    // A file whose stat size is already over the bound is not read at all. whole stays false with
    // err 0, so it is reported as too large. A std::exception from growing Buf becomes ENOMEM, and
    // the descriptor is closed on every path before any throw.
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
    // ReadWholeFile leaves the buffer larger than the data, and Size is the count actually read.
    out.resize(size);
    return out;
}

std::string ReadFileStart(const std::string& winPath, size_t n)
{
    struct stat st {};
    const int fd = OpenFileForReading(winPath, st);
    // Reads at most N bytes, repeating short reads until N arrive or the file ends, so a shorter
    // file gives a shorter string.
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

// The temporary files this process made and has not yet renamed or
// deleted, by native name: the file each name stood for.
struct OwnTemp {
    // From fstat of the file just made; a name holds the same file only while both values match.
    dev_t dev;
    ino_t ino;
};
// Guards OwnTemps; every lookup, insert and erase takes it.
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

// Writes Bytes to the open file Fd and closes it; EInOutError naming the
// file when either fails.
void WriteAndClose(int fd, const std::string& winPath, const std::string& bytes)
{
    const bool ok = WriteAllBytes(fd, bytes.data(), bytes.size());
    // errno is taken right after the write, before close can change it. A close that fails after a
    // good write is reported as EIO.
    const int e = errno;
    if (::close(fd) != 0 || !ok)
        throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : e));
}

// Writes to an own temporary file only while it is still the file that
// was made.
void WriteOwnTemp(const std::string& winPath, const std::string& native, const OwnTemp& t, const std::string& bytes,
                  bool append)
{
    bool replaced = false;
    // OpenSameFile sets Replaced when the name now holds another file; that case gets its own
    // text, and any other failure its errno.
    const int fd = OpenSameFile(native, t.dev, t.ino, append, replaced);
    if (fd < 0 && replaced)
        throw EInOutError("Cannot write file \"" + DisplayPath(winPath) +
                          "\": another file has taken the name of this temporary file");
    if (fd < 0)
        throw EInOutError(FileErrorText("Cannot write file", winPath, errno));
    // A whole rewrite empties the file first; an append keeps its content.
    if (!append && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        throw EInOutError(FileErrorText("Cannot write file", winPath, e));
    }
    WriteAndClose(fd, winPath, bytes);
}

std::string LinkRefusedText(const std::string& winPath, const std::string& why)
{
    return "Cannot write file \"" + DisplayPath(winPath) + "\": it is a symbolic link, " + why;
}

} // namespace

std::string CreateTempFileBeside(const std::string& winPath)
{
    // The folder part keeps its trailing backslash. A name without one puts the file in the
    // current folder, with an empty native folder. A folder that does not map fails as ENOENT
    // without any attempt to create.
    const size_t cut = winPath.rfind('\\');
    const std::string winDir = cut == std::string::npos ? std::string() : winPath.substr(0, cut + 1);
    const std::string nativeDir = winDir.empty() ? std::string() : NativePath(winDir);
    std::string native;
    const int fd = !winDir.empty() && nativeDir.empty() ? (errno = ENOENT, -1) : CreateTempFileIn(nativeDir, native);
    if (fd < 0) {
        const int e = errno;
        // Names the file that was made under the Windows folder when CreateTempFileIn got that
        // far, else the given path.
        throw EFCreateError(
            FileErrorText("Cannot create file", native.empty() ? winPath : winDir + native.substr(nativeDir.size()), e));
    }
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    std::lock_guard<std::mutex> lock(ownTempsLock);
    // The file is closed at once; only its name and identity are kept, so later writes reopen it
    // by name and check it.
    OwnTemps()[native] = OwnTemp{st.st_dev, st.st_ino};
    // Returns the Windows folder followed by the part of the native name after the native folder.
    return winDir + native.substr(nativeDir.size());
}

void WriteFileReplace(const std::string& winPath, const std::string& bytes)
{
    const std::string n = NativePath(winPath);
    if (n.empty())
        throw EFCreateError(FileErrorText("Cannot create file", winPath, ENOENT));
    // An own temporary file is rewritten in place, after the identity check, instead of being
    // replaced.
    if (OwnTemp t{}; FindOwnTemp(n, t))
        return WriteOwnTemp(winPath, n, t, bytes, false);
    // The outcome names the step that failed, and each step raises its own text; only a failure
    // while writing reaches the code after the switch.
    const ReplaceOutcome r = ReplaceFileContent(n, bytes.data(), bytes.size());
    switch (r.step) {
    case ReplaceOutcome::Done:
        return;
    case ReplaceOutcome::Open:
        throw EFCreateError(FileErrorText("Cannot open file for writing", winPath, r.err));
    case ReplaceOutcome::Create:
        throw EFCreateError(FileErrorText("Cannot create file", winPath, r.err));
    case ReplaceOutcome::NotRegular:
        throw EFCreateError("Cannot write file \"" + DisplayPath(winPath) +
                            "\": not a regular file; it was left as it is");
    case ReplaceOutcome::LinkInPlace:
        throw EFCreateError(LinkRefusedText(winPath, "and its folder takes no new file to put in its place (" +
                                                         Utf8ToAnsi(std::strerror(r.err)) +
                                                         "); a link is never written through"));
    case ReplaceOutcome::HardLinkInPlace:
        throw EFCreateError("Cannot write file \"" + DisplayPath(winPath) +
                            "\": it has other names too (hard links), and its folder takes no new file to put in "
                            "its place (" + Utf8ToAnsi(std::strerror(r.err)) +
                            "); it was left as it is, since a rewrite would change the file under its other names");
    case ReplaceOutcome::Write:
        break;
    }
    std::string text = FileErrorText("Cannot write file", winPath, r.err);
    // An in-place rewrite adds whether the old content was put back, with the restore error when
    // it was not.
    if (r.inPlace && r.restored)
        text += ". It was being rewritten in place (its folder takes no new file), and its previous content "
                "was kept";
    else if (r.inPlace)
        text += ". It was being rewritten in place (its folder takes no new file), and its previous content "
                "could not be put back (" + Utf8ToAnsi(std::strerror(r.restoreErr)) + ")";
    throw EInOutError(text);
}

void AppendFileBytes(const std::string& winPath, const std::string& bytes)
{
    const std::string n = NativePath(winPath);
    // Appends to an own temporary file pass the same identity check.
    if (OwnTemp t{}; !n.empty() && FindOwnTemp(n, t))
        return WriteOwnTemp(winPath, n, t, bytes, true);
    bool notRegular = false;
    const int fd = OpenForAppend(n, notRegular);
    if (fd < 0) {
        // An unmapped path still reaches OpenForAppend and is reported as ENOENT.
        const int e = n.empty() ? ENOENT : errno;
        if (notRegular)
            throw EFCreateError("Cannot write file \"" + DisplayPath(winPath) +
                                "\": not a regular file; it was left as it is");
        struct stat lst {};
        // ELOOP on a name that lstat shows as a symbolic link is reported as a refused link, not
        // as a plain open failure.
        if (e == ELOOP && ::lstat(n.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
            throw EFCreateError(LinkRefusedText(winPath, "which is never written through"));
        // An existing file that refuses to open failed to open, not to be made.
        if (FileExists(winPath))
            throw EFCreateError(FileErrorText("Cannot open file for writing", winPath, e));
        throw EFCreateError(FileErrorText("Cannot create file", winPath, e));
    }
    WriteAndClose(fd, winPath, bytes);
}

void WriteNewFile(const std::string& winPath, const std::function<bool(int fd)>& write)
{
    const std::string native = NativePath(winPath);
    const int fd = CreateNewFile(native);
    if (fd < 0)
        throw EFCreateError(FileErrorText("Cannot create file", winPath, errno));
    // The callback writes through the descriptor and returns false on failure. A false return or a
    // failing close removes the new file so that no partial file keeps the name. errno is taken
    // before close.
    const bool ok = write(fd);
    const int err = errno;
    if (::close(fd) != 0 || !ok) {
        ::unlink(native.c_str());
        throw EInOutError(FileErrorText("Cannot write file", winPath, ok ? EIO : err));
    }
}

bool NameTaken(const std::string& winPath)
{
    const std::string native = NativePath(winPath);
    struct stat st {};
    // lstat does not follow links, so even a dangling symbolic link takes the name; only a folder
    // does not count.
    return !native.empty() && ::lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void CreateEmptyFile(const std::string& winPath)
{
    AppendFileBytes(winPath, {});
}

bool DeleteFileWin(const std::string& winPath)
{
    const std::string n = NativePath(winPath);
    // The name is forgotten before the unlink, whether the unlink succeeds or not.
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
        // The rename is refused once the name no longer holds the created regular file, so another
        // file put in its place is not moved.
        if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != t.dev || st.st_ino != t.ino)
            return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // Only a rename that succeeded forgets the name; the file is then an ordinary one under its
    // new name.
    ForgetOwnTemp(from);
    return true;
}

bool ReadFileIfExists(const std::string& winPath, std::vector<char>& buf, size_t& size, size_t maxBytes)
{
    size = 0;
    struct stat st {};
    const int fd = OpenNoWait(NativePath(winPath), st);
    if (fd < 0) {
        // After a failed open, FileExists decides: a missing file gives false, while an existing
        // one that would not open raises EFOpenError.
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
        // Size is reset so the caller never sees a partial count from a read that raised.
        size = 0;
        throw;
    }
    return true;
}
