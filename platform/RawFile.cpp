#include "platform/RawFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>

namespace {

// Moves past the parts, and the start of the part, that a readv or writev
// has already transferred.
void SkipTransferred(iovec*& p, size_t& n, size_t done)
{
    while (n > 0 && done >= p->iov_len) {
        done -= p->iov_len;
        ++p;
        --n;
    }
    if (n > 0) {
        p->iov_base = static_cast<char*>(p->iov_base) + done;
        p->iov_len -= done;
    }
}

} // namespace

bool WriteAllBytes(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool WriteParts(int fd, iovec* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::writev(fd, p, static_cast<int>(std::min(n, kMaxIoParts)));
        if (k < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        SkipTransferred(p, n, static_cast<size_t>(k));
    }
    return true;
}

bool ReadParts(int fd, iovec* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::readv(fd, p, static_cast<int>(std::min(n, kMaxIoParts)));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        SkipTransferred(p, n, static_cast<size_t>(k));
    }
    return true;
}

int OpenNoWait(const std::string& native, struct stat& st)
{
    if (native.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Only regular files are read, and those ignore the flag, so it stays.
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

int CreateNewFile(const std::string& native, mode_t mode)
{
    if (native.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

namespace {

// Drops the flag that kept an open from waiting, for the writes after it.
void Blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// 0 when Fd is open on a regular file. Otherwise Fd is closed, and the
// result is EISDIR for a folder, ENXIO for any other kind of file, or the
// error of the look.
int KeepRegular(int fd, struct stat& st)
{
    int e = 0;
    if (::fstat(fd, &st) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    if (e != 0)
        ::close(fd);
    return e;
}

} // namespace

int OpenForAppend(const std::string& native, bool& notRegular)
{
    notRegular = false;
    if (native.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd =
        ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A FIFO without a reader refuses the open; it is refused either way.
        struct stat st {};
        const int e = errno;
        if (e == ENXIO && ::lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            notRegular = true;
        errno = e;
        return -1;
    }
    struct stat st {};
    if (const int e = KeepRegular(fd, st); e != 0) {
        notRegular = e == ENXIO;
        errno = e;
        return -1;
    }
    Blocking(fd);
    return fd;
}

int OpenSameFile(const std::string& native, dev_t dev, ino_t ino, bool append, bool& replaced)
{
    replaced = false;
    const int fd =
        ::open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0));
    if (fd < 0) {
        replaced = errno == ELOOP || errno == ENXIO;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != dev || st.st_ino != ino) {
        ::close(fd);
        replaced = true;
        return -1;
    }
    Blocking(fd);
    return fd;
}

namespace {

constexpr std::string_view kTempHead = ".kq";
constexpr std::string_view kTempTail = ".tmp";

// A name for a temporary file in Dir, drawn at random. It stays short
// whatever the length of the file's own name, so that it is never the one
// that is too long.
std::string FreshTempName(const std::string& dir)
{
    static std::mutex m;
    static std::mt19937_64 rng(std::random_device{}());
    std::lock_guard<std::mutex> lock(m);
    return dir + std::string(kTempHead) + std::to_string(::getpid()) + "_" + std::to_string(rng()) +
           std::string(kTempTail);
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the process runs (or its id is taken by one that does, which
// keeps the file, as it should when in doubt).
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

} // namespace

pid_t TempNameOwner(std::string_view name)
{
    if (!name.starts_with(kTempHead) || !name.ends_with(kTempTail))
        return 0;
    name.remove_prefix(kTempHead.size());
    name.remove_suffix(kTempTail.size());
    const size_t cut = name.find('_');
    if (cut == std::string_view::npos || !AllDigits(name.substr(0, cut)) || !AllDigits(name.substr(cut + 1)) ||
        cut > 9)
        return 0;
    long long pid = 0;
    for (char c : name.substr(0, cut))
        pid = pid * 10 + (c - '0');
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

int RemoveStaleTempFiles(const std::string& dir)
{
    const std::string path = dir.empty() ? std::string(".") : dir;
    const int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return 0;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = TempNameOwner(e->d_name);
        if (pid == 0 || ProcessRuns(pid))
            continue;
        // Looked at by name within the folder, never through a link.
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dfd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

int CreateTempFileIn(const std::string& dir, std::string& name, mode_t mode)
{
    RemoveStaleTempFiles(dir);
    for (int tries = 0; tries < 100; ++tries) {
        name = FreshTempName(dir);
        const int fd = CreateNewFile(name, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// The whole of the open regular file Fd of Size bytes, read from its start
// into Out; false (errno set) when it cannot be read.
bool ReadAllFrom(int fd, off_t size, std::string& out)
{
    try {
        out.resize(static_cast<size_t>(size));
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t r = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// Puts Bytes at the start of Fd and cuts the file after them.
bool PutWhole(int fd, const char* p, size_t n)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAllBytes(fd, p, n) && ::ftruncate(fd, static_cast<off_t>(n)) == 0;
}

// Rewrites the open file Fd (of stat St) from its start, as the class
// library's rewrite does, but never leaves it cut short: room for the new
// content is asked for first, and a write that fails all the same puts the
// previous bytes back. The old blocks are overwritten, not freed, so that
// the previous content still fits on a full disk.
ReplaceOutcome RewriteInPlace(int fd, const struct stat& st, bool readable, const char* p, size_t n)
{
    ReplaceOutcome out;
    out.inPlace = true;
    std::string previous;
    const bool kept = readable && ReadAllFrom(fd, st.st_size, previous);
    if (!kept)
        out.restoreErr = readable ? errno : EACCES;
    if (n > static_cast<size_t>(st.st_size) && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        out.step = ReplaceOutcome::Write;
        out.err = errno;
        out.restored = true;   // nothing was touched
        return out;
    }
    if (PutWhole(fd, p, n))
        return out;
    out.step = ReplaceOutcome::Write;
    out.err = errno;
    if (kept) {
        out.restored = PutWhole(fd, previous.data(), previous.size());
        out.restoreErr = out.restored ? 0 : errno;
    }
    return out;
}

} // namespace

ReplaceOutcome ReplaceFileContent(const std::string& n, const char* p, size_t len)
{
    ReplaceOutcome out;
    auto fail = [&out](ReplaceOutcome::Step step, int err) {
        out.step = step;
        out.err = err;
        return out;
    };
    if (n.empty())
        return fail(ReplaceOutcome::Create, ENOENT);

    // What holds the name now, looked at without following a link.
    struct stat lst {};
    bool exists = ::lstat(n.c_str(), &lst) == 0;
    if (!exists && errno != ENOENT)
        return fail(ReplaceOutcome::Create, errno);
    const bool link = exists && S_ISLNK(lst.st_mode);
    if (exists && S_ISDIR(lst.st_mode))
        return fail(ReplaceOutcome::Open, EISDIR);
    if (exists && !link && !S_ISREG(lst.st_mode))
        return fail(ReplaceOutcome::NotRegular, 0);

    // An existing file is opened for writing first, without emptying it:
    // that asks the system the same question a rewrite in place would, so a
    // file that may not be written stays as it is, whoever runs the program.
    // It is opened for reading too where allowed, to keep its bytes for a
    // rewrite in place.
    int target = -1;
    bool readable = false;
    struct stat st {};
    if (exists && !link) {
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        target = ::open(n.c_str(), O_RDWR | flags);
        readable = target >= 0;
        if (target < 0 && errno == EACCES)
            target = ::open(n.c_str(), O_WRONLY | flags);
        if (target < 0)
            return fail(ReplaceOutcome::Open, errno);
        if (const int e = KeepRegular(target, st); e != 0)
            return fail(e == ENXIO ? ReplaceOutcome::NotRegular : ReplaceOutcome::Open, e);
        Blocking(target);
    }
    auto closeTarget = [&target] {
        if (target >= 0)
            ::close(target);
        target = -1;
    };
    // A folder that takes no new name, or whose sticky bit keeps others'
    // names from being replaced.
    auto elsewhereRefused = [&](int e) -> std::optional<ReplaceOutcome> {
        if (e != EACCES && e != EPERM)
            return std::nullopt;
        if (link)
            return fail(ReplaceOutcome::LinkInPlace, e);
        if (target < 0)
            return std::nullopt;
        // Its other names may be anywhere, a file of someone else's.
        if (st.st_nlink > 1) {
            closeTarget();
            return fail(ReplaceOutcome::HardLinkInPlace, e);
        }
        out = RewriteInPlace(target, st, readable, p, len);
        const int closeErr = ::close(target) == 0 ? 0 : errno;
        target = -1;
        if (out.step == ReplaceOutcome::Done && closeErr != 0) {
            out.step = ReplaceOutcome::Write;
            out.err = closeErr;
        }
        return out;
    };

    const size_t slash = n.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
    std::string tmp;
    const int fd = CreateTempFileIn(dir, tmp);
    if (fd < 0) {
        const int e = errno;
        if (auto r = elsewhereRefused(e))
            return *r;
        closeTarget();
        return fail(ReplaceOutcome::Create, e);
    }
    if (target >= 0) {
        // The replacement keeps the old file's owner and group where this
        // process may set them (the group alone when only that is allowed),
        // then its mode, which a change of owner may have cut.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
    }
    const bool ok = WriteAllBytes(fd, p, len);
    const int werr = errno;
    if (::close(fd) != 0 || !ok) {
        const int e = ok ? errno : werr;
        ::unlink(tmp.c_str());
        closeTarget();
        return fail(ReplaceOutcome::Write, e ? e : EIO);
    }
    if (::rename(tmp.c_str(), n.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        if (auto r = elsewhereRefused(e))
            return *r;
        closeTarget();
        return fail(ReplaceOutcome::Create, e);
    }
    closeTarget();
    return out;
}
