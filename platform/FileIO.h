#pragma once
// Windows-style paths on a POSIX file system. The program keeps its paths in
// the Windows form (drive letter, backslashes, GBK); every file-system call
// goes through NativePath: drive Z: is the root of the file system, other
// drive letters exist only when mapped (tests map them to temporary folders).
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Z:\a\b -> /a/b (GBK -> UTF-8). An unmapped drive gives "" (no such file),
// and so does a name with bytes that start no GBK character: a "?" in their
// place would name another file.
// A name without a drive keeps its relative or absolute form.
std::string NativePath(const std::string& winPath);
// /a/b -> Z:\a\b (UTF-8 -> GBK); a relative name gets no drive.
std::string WinPathFromNative(const std::string& nativePath);
// Maps drive letter (any case) to a native folder; an empty root unmaps it.
// A folder whose name does not convert to GBK and back unchanged is refused
// (the drive stays as it was), here and in the list below.
void MapDrive(char letter, const std::string& nativeRoot);
// Maps the drives of a list "d=/folder;e=/other folder" (letters in any
// case, absolute folders); Z: and malformed entries are skipped. The list in
// the environment variable below is mapped before the first path lookup.
void MapDrives(const std::string& list);
inline constexpr const char* kDriveMapVariable = "BRENFO_DRIVES";
// Whether the program's GBK paths can name this native folder: its name
// converts to GBK and back unchanged.
bool FolderHeldInGbk(const std::string& nativePath);
// The first folder of a drive list that GBK cannot hold; "" when none.
std::string FirstUnheldDriveFolder(const std::string& list);

// The running program's full file name and folder, Windows form.
std::string ExeFileNameWin();
// Tests run the window in a program folder of their own: ExeFileNameWin
// then gives this name; an empty name restores the real one.
void SetExeFileNameWin(const std::string& winPath);

// A file's name for a message: its native name (GBK) when its drive is
// mapped, else the name itself; cut to a few hundred characters.
std::string DisplayPath(const std::string& winPath);
// The folder or file a name leads to, links resolved, for a message (GBK);
// DisplayPath when it cannot be resolved.
std::string RealPathForMessage(const std::string& winPath);
// A failed file operation for a message box: what failed, the file as the
// user knows it on this system (its native name, quoted and cut), the reason.
std::string FileErrorText(const std::string& what, const std::string& winPath, int err);

bool FileExists(const std::string& winPath);       // exists and is no folder
bool DirectoryExists(const std::string& winPath);

// Reads never wait and never grow without bound: a file is opened without
// waiting for a writer, and only a regular file (a link to one included) is
// read; a FIFO, a device or a socket is refused with EFOpenError naming it.
// Each read is bounded by what its kind of file can hold; a file over its
// bound raises EInOutError naming it, and so does a lack of memory.
// List and text files (settings, glyph table, template, ...): real ones hold
// well under a megabyte, and each line costs memory of its own.
inline constexpr size_t kMaxTextFileBytes = size_t{8} << 20;
// Outlines: 64 bytes for each of the 1,000,000 points one may hold (the
// tracer's lines take about 10 a point).
inline constexpr size_t kMaxOutlineFileBytes = 64 * size_t{1000000};

// The whole file as bytes; EFOpenError when it is missing or cannot be read,
// EInOutError when it holds more than MaxBytes.
std::string ReadFileBytes(const std::string& winPath, size_t maxBytes = kMaxTextFileBytes);
// The file's first N bytes (fewer when it is shorter), same errors.
std::string ReadFileStart(const std::string& winPath, size_t n);
// The message of a file over its bound.
std::string FileTooLargeText(const std::string& winPath, size_t maxBytes);
// Rewrites the file: the bytes go to a temporary file beside it that then
// replaces it, so a failed write leaves the old file whole; the replacement
// keeps the old file's mode, and its owner and group where the process may
// set them. A link at the name is replaced, never written through, and a
// FIFO, a device or a socket is refused (EFCreateError). A file that may not
// be written stays as it is (EFCreateError); one in a folder that takes no
// new file is rewritten in place, and a rewrite there that cannot complete
// puts the previous content back (EInOutError saying so); a link there is
// refused. EFCreateError or EInOutError on failure.
void WriteFileReplace(const std::string& winPath, const std::string& bytes);
// A fresh empty file beside WinPath (in its folder, under a name no one
// chose before), created exclusively and never through a link; gives its
// name in the Windows form. Until it is renamed or deleted through the calls
// below, WriteFileReplace and AppendFileBytes rewrite or extend that very
// file in place: whatever is put at its name meanwhile (a link, another
// file) is never written through, and RenameFileWin does not move it.
// EFCreateError when the file cannot be made.
std::string CreateTempFileBeside(const std::string& winPath);
// Appends, creating the file when missing, never through a link and never
// to a FIFO, a device or a socket. EFCreateError (open or create) or
// EInOutError (write).
void AppendFileBytes(const std::string& winPath, const std::string& bytes);
// Creates the file WinPath, which must not exist yet (a link at that name,
// even one that leads nowhere, counts as existing and is never followed),
// and lets Write fill it (true when all of it was written, errno telling why
// not otherwise). EFCreateError when the file cannot be created; when Write
// or the closing fails the file is removed and EInOutError raised.
void WriteNewFile(const std::string& winPath, const std::function<bool(int fd)>& write);
// Whether something other than a folder has the name: a file, or a link of
// any kind (not followed).
bool NameTaken(const std::string& winPath);
// Creates an empty file when missing. EFCreateError on failure.
void CreateEmptyFile(const std::string& winPath);
// Removes at once (no recycle bin); false when it could not.
bool DeleteFileWin(const std::string& winPath);
// Gives the file a new name, replacing a file of that name at once (both
// names in one folder); false when it could not.
bool RenameFileWin(const std::string& oldWinPath, const std::string& newWinPath);
// Reads the whole file into the front of Buf (which keeps its size between
// calls and only grows) with plain reads; Size is the file's length. False
// when the name is missing or a folder. EFOpenError when it is something
// else that cannot be opened or is no regular file, EInOutError when a read
// fails or the file holds more than MaxBytes.
bool ReadFileIfExists(const std::string& winPath, std::vector<char>& buf, size_t& size,
                      size_t maxBytes = kMaxOutlineFileBytes);
