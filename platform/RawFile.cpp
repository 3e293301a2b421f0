#include "platform/RawFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"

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

void WriteNewFile(const std::string& winPath, const std::function<bool(int fd)>& write)
{
    const std::string native = NativePath(winPath);
    const int fd = native.empty() ? -1 : ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFCreateError(FileErrorText("Cannot create file", winPath, native.empty() ? ENOENT : errno));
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
    return !native.empty() && ::lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
