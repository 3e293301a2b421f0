#pragma once
// Shared helpers of the test suites: temporary program folders and files.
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
