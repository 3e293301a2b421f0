#pragma once
// Plain system calls on open files: whole writes, and reads and writes of
// several parts at once, resumed after short transfers and signals.
#include <sys/uio.h>

#include <cstddef>
#include <functional>
#include <string>

constexpr size_t kMaxIoParts = 1024;   // IOV_MAX on Linux

// write until all N bytes are written; false on an error (errno tells).
bool WriteAllBytes(int fd, const char* p, size_t n);
// writev until every part is written; the parts are used up on the way.
bool WriteParts(int fd, iovec* parts, size_t n);
// readv until every part is filled; false on an error or the file's end.
bool ReadParts(int fd, iovec* parts, size_t n);

// Creates the file WinPath, which must not exist yet (a link at that name,
// even one that leads nowhere, counts as existing and is never followed),
// and lets Write fill it (true when all of it was written, errno telling why
// not otherwise). EFCreateError when the file cannot be created; when Write
// or the closing fails the file is removed and EInOutError raised.
void WriteNewFile(const std::string& winPath, const std::function<bool(int fd)>& write);

// Whether something other than a folder has the name: a file, or a link of
// any kind (not followed).
bool NameTaken(const std::string& winPath);
