#pragma once
// Shared helpers of the test suites: temporary program folders and files.
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Native path, no trailing slash.
    const std::string& Path() const { return path_; }
    // Windows form ("Z:\tmp\...\"), ending in "\".
    std::string Win() const;
    std::string Native(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// A list holding these lines.
TStringList ListOf(const std::vector<std::string>& lines);

// Native file helpers.
std::string ReadNative(const std::string& path);
void WriteNative(const std::string& path, const std::string& bytes);
bool ExistsNative(const std::string& path);
void MakeDirNative(const std::string& path);

// Runs a shell command; its output (stdout and whatever the command sends
// there) in Out, its exit status as the result.
int RunCapture(const std::string& Command, std::string& Out);

// A program folder with tool\, pic\ and data\, made current for the
// toolkit (SysEnv.AppDir) and with an empty settings store.
class TempProgramFolder : public TempDir {
public:
    TempProgramFolder();
    ~TempProgramFolder();
};

// Runs Work in a forked child as an ordinary user, so that file modes bind
// it: as root the child becomes "nobody" (uid and gid 65534), otherwise it
// stays the current user. Gives back what Work returned, or the exception's
// text after "exception: ".
std::string RunUnprivileged(const std::function<std::string()>& Work);
// Hands a file or folder to the user RunUnprivileged runs as (as root only).
void GiveToUnprivileged(const std::string& nativePath);
