#pragma once
// The desktop shell and the tick counter.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ShellExecute with the verb "open": an executable file is started detached
// (in a terminal window when one is available), anything else goes to the
// desktop's opener; never through a shell command string, never waited
// for. Target and Params are GBK text in Windows form. ShowCmd: 5 shown, 0
// hidden. A target that the desktop cannot open (no opener installed, or the
// opener ends in failure) is noted for TakeShellFailures; the window is
// never held up for it.
void ShellExecuteOpen(const std::string& target, const std::string& params, int showCmd);
// Opens a folder (a link to one included) through the desktop's opener;
// anything else at the name is never opened, least of all run. Tests'
// recorder hears it as an open.
void ShellOpenFolderOnly(const std::string& winPath, int showCmd);
// What holds the name when it is not a folder, for a message ("an
// executable file", "a file", ...); "" for a folder or nothing at all.
std::string NotAFolderKind(const std::string& winPath);
// Whether WinPath names a plain file that this process may run.
bool IsRunnableFile(const std::string& winPath);
// The targets the desktop could not open since the last call, oldest first:
// each as a GBK text for a message (the native name, quoted, with the
// reason). A failing opener is noted when it ends, from a watcher thread;
// the call is safe from any thread.
std::vector<std::string> TakeShellFailures();
// Tests install a recorder in place of the real shell.
void SetShellExecuteHook(std::function<void(const std::string& target, const std::string& params, int showCmd)> hook);

// Milliseconds from a monotonic clock, as a wrapping 32-bit value.
uint32_t GetTickCount();
