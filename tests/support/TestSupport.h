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

// The fontconfig configuration of one of the suite's font sets ("default":
// AR PL UMing and DejaVu, which every test runs under; "ukai", "zenhei":
// that source font and DejaVu; "all"). Fails the test when a font of the set
// is missing (scripts/test.sh unpacks them).
std::string TestFontConf(const char* Set);

// A list holding these lines.
TStringList ListOf(const std::vector<std::string>& lines);

// Native file helpers.
std::string ReadNative(const std::string& path);
void WriteNative(const std::string& path, const std::string& bytes);
bool ExistsNative(const std::string& path);
void MakeDirNative(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& dir);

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

// What binds a child of RunInChild.
struct ChildLimits {
    bool Unprivileged = false;        // as root, become "nobody" (uid and gid 65534)
    long long AddressSpace = 0;       // bytes of address space at most; 0: no cap
    long long ExtraAddressSpace = 0;  // or at most this much beyond what it has at the start
    int Seconds = 0;                  // killed after this long, giving "hung"; 0: no cap
};

// Runs Work in a forked child under Limits. Gives back what Work returned,
// the exception's text after "exception: ", "hung" when it outlived its
// time, and how the child ended when that was not a plain exit.
std::string RunInChild(const ChildLimits& Limits, const std::function<std::string()>& Work);

// Runs Work in a forked child as an ordinary user, so that file modes bind
// it: as root the child becomes "nobody", otherwise it stays the current
// user.
std::string RunUnprivileged(const std::function<std::string()>& Work);
// Hands a file or folder to the user RunUnprivileged runs as (as root only).
void GiveToUnprivileged(const std::string& nativePath);
