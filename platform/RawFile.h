#pragma once
// Plain system calls on open files and native names: whole writes, reads
// and writes of several parts at once, resumed after short transfers and
// signals; and the few safe forms every file of the program is written and
// read through. Nothing here knows the program's Windows names or builds a
// message: each call gives -1 or false with errno, or an outcome to word.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxIoParts = 1024;   // IOV_MAX on Linux

// write until all N bytes are written; false on an error (errno tells).
bool WriteAllBytes(int fd, const char* p, size_t n);
// writev until every part is written; the parts are used up on the way.
bool WriteParts(int fd, iovec* parts, size_t n);
// readv until every part is filled; false on an error or the file's end.
bool ReadParts(int fd, iovec* parts, size_t n);

// Opens Native for reading without waiting for a writer of a FIFO; a link
// is followed (a link to a regular file is ordinary input). St tells what
// was opened: the caller reads only a regular file. -1 and errno.
int OpenNoWait(const std::string& native, struct stat& st);

// Creates Native, which must not exist yet: a link at that name, even one
// that leads nowhere, counts as existing and is never followed. -1 and
// errno (EEXIST when the name is taken).
int CreateNewFile(const std::string& native, mode_t mode = 0644);

// Opens Native for appending, creating it when missing, never through a
// link and never waiting for a reader. -1 and errno: ELOOP for a link at
// the name, EISDIR for a folder; -1 with NotRegular set for a FIFO, a
// device or a socket, which is never written.
int OpenForAppend(const std::string& native, bool& notRegular);

// Opens for writing the file that was made as Dev/Ino, and only while its
// name still holds that very file (no link followed): -1 and errno, or -1
// with Replaced set when another file has taken the name.
int OpenSameFile(const std::string& native, dev_t dev, ino_t ino, bool append, bool& replaced);

// The program's temporary files are named ".kq<process id>_<number>.tmp".
// A fresh file of that form in Dir ("" or a folder ending in "/"), created
// as CreateNewFile does; its full name in Name. Leftovers of processes
// that are gone are removed from Dir first. -1 and errno.
int CreateTempFileIn(const std::string& dir, std::string& name, mode_t mode = 0644);
// The process id in a name of exactly that form; 0 for any other name.
pid_t TempNameOwner(std::string_view name);
// Removes from Dir the regular files named in that form whose process no
// longer runs. Links (never followed), folders, FIFOs, other names and the
// files of running processes stay. Gives the number removed.
int RemoveStaleTempFiles(const std::string& dir);

// Replaces the content of the file Native with N bytes at P, so that the
// name ends up holding either the whole new content or the previous file:
// - the bytes go to a fresh temporary file beside it that takes the name
//   by a rename; it keeps the old file's mode, and its owner and group
//   where the process may set them;
// - a link at the name is replaced, never written through;
// - a file that may not be written stays as it is;
// - a writable file in a folder that takes no new file is rewritten in
//   place; a rewrite that cannot complete (a full disk) puts the previous
//   bytes back. A link there is refused: it could only be written through.
// - a FIFO, a device or a socket at the name is refused, never opened.
struct ReplaceOutcome {
    enum Step {
        Done,
        Open,         // the existing file may not be opened for writing
        Create,       // the temporary file cannot be made or take the name
        Write,        // the bytes could not be written
        NotRegular,   // a FIFO, a device or a socket holds the name
        LinkInPlace,  // a link holds the name in a folder that takes no new file
        HardLinkInPlace,  // so does a file with other names too
    } step = Done;
    int err = 0;
    bool inPlace = false;    // Write: the file was being rewritten in place
    bool restored = false;   // in place: the previous content is whole
    int restoreErr = 0;      // in place and not restored: why
};
ReplaceOutcome ReplaceFileContent(const std::string& native, const char* p, size_t n);
