/*
 * Carries out the shell's "open" verb on the desktop without a shell command string. When a test
 * hook is set, it receives every request in place of the real work. Web addresses and files that
 * are not executable go to xdg-open through SpawnOpener, whose watcher thread appends failures to
 * a mutex-guarded list that TakeShellFailures empties. Executable files are started directly, by a
 * double fork that leaves nothing to reap, and inside a terminal when asked to be shown. The
 * remaining functions inspect a name after NativePath has converted it, and GetTickCount reads the
 * monotonic clock.
 */
#include "platform/Shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"

extern char** environ;

namespace {

// When set, it takes the place of the real work in ShellExecuteOpen and ShellOpenFolderOnly.
std::function<void(const std::string&, const std::string&, int)>& Hook()
{
    static std::function<void(const std::string&, const std::string&, int)> hook;
    return hook;
}

// "http://...", "mailto:x": a scheme of two or more characters before the
// colon, so that a drive letter is no scheme.
bool IsWebAddress(const std::string& t)
{
    if (t.find("://") != std::string::npos)
        return true;
    size_t i = 0;
    if (t.empty() || !std::isalpha(static_cast<unsigned char>(t[0])))
        return false;
    while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '+' || t[i] == '-' || t[i] == '.'))
        ++i;
    // "mailto:x" stops at i = 6 on ':' and is an address. "C:\x" stops at i = 1 and is not.
    // "file.txt" runs to the end with no colon and is not.
    return i >= 2 && i < t.size() && t[i] == ':';
}

// The full name of a program on the PATH; empty when there is none.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty PATH element stands for the current folder; the loop runs while start <= size,
        // so a trailing ':' as in "/bin:" also tries ".".
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
        const std::string full = dir + "/" + name;
        struct stat st {};
        // The name must be a regular file that this process may execute; a folder of that name is
        // skipped.
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
            return full;
        start = end + 1;
    }
    return {};
}

bool HasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Starts argv[0] (a full name) in a session of its own and does not wait for
// it: the middle child exits at once and is reaped here, so the program is
// adopted by init and leaves no zombie behind. Only async-signal-safe calls
// run between fork and exec.
void SpawnDetached(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].empty())
        return;
    // The pointers point into args, which outlives the execve below.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Opened before the fork, so the child only runs dup2. O_CLOEXEC closes this descriptor at
    // exec, while the dup2 copy on stdin stays open.
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            if (devnull >= 0)
                ::dup2(devnull, STDIN_FILENO);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    if (devnull >= 0)
        ::close(devnull);
    if (child > 0) {
        int status = 0;
        // Reaps the middle child only, retrying when a signal interrupts the wait.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::mutex& FailuresLock()
{
    static std::mutex m;
    return m;
}

std::vector<std::string>& Failures()
{
    static std::vector<std::string> f;
    return f;
}

void NoteFailure(const std::string& target, const std::string& reason)
{
    // The native target is converted back to GBK, so the message matches every other text of the
    // program.
    const std::string line = "the desktop could not open \"" + Utf8ToAnsi(target) + "\" (" + reason + ")";
    std::lock_guard<std::mutex> hold(FailuresLock());
    Failures().push_back(line);
}

// Starts the desktop's opener in a session of its own, as SpawnDetached
// does, but as a child of this process: a thread of its own waits for it,
// so that a failing opener is heard of without the window waiting.
void SpawnOpener(const std::string& opener, const std::string& target)
{
    std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (devnull >= 0)
            ::dup2(devnull, STDIN_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    if (devnull >= 0)
        ::close(devnull);
    if (child < 0) {
        NoteFailure(target, "could not start " + opener);
        return;
    }
    // The lambda holds its own copies of target and opener, because the caller's strings may be
    // gone before the opener ends.
    std::thread([child, target, opener] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Only a normal exit with status 0 counts as success. Any other status or a signal is
        // noted, for example "... /usr/bin/xdg-open ended with status 4".
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                                  : "ended by signal " + std::to_string(WTERMSIG(status));
        NoteFailure(target, opener + " " + how);
    }).detach();
}

std::vector<std::string> SplitParams(const std::string& params)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < params.size()) {
        // Arguments are split at every byte up to ' ', with no quoting. "a \"b c\"" gives {"a",
        // "\"b", "c\""}, each converted to UTF-8.
        while (i < params.size() && static_cast<unsigned char>(params[i]) <= ' ')
            ++i;
        size_t j = i;
        while (j < params.size() && static_cast<unsigned char>(params[j]) > ' ')
            ++j;
        if (j > i)
            out.push_back(AnsiToUtf8(params.substr(i, j - i)));
        i = j;
    }
    return out;
}

// The command that shows a program in a terminal window, the program and
// its arguments following it; empty when no terminal can be shown.
std::vector<std::string> TerminalCommand()
{
    if (!HasDisplay())
        return {};
    static const struct {
        const char* name;
        const char* execFlag;
    } terminals[] = {
        {"x-terminal-emulator", "-e"}, {"xterm", "-e"},    {"gnome-terminal", "--"},
        {"konsole", "-e"},             {"xfce4-terminal", "-x"},
    };
    // The first terminal found in list order wins, and its flag is returned with it, for example
    // {"/usr/bin/xterm", "-e"}. The caller then appends the program and its arguments.
    for (const auto& t : terminals) {
        const std::string full = FindProgram(t.name);
        if (!full.empty())
            return {full, t.execFlag};
    }
    return {};
}

void OpenNative(const std::string& target, const std::vector<std::string>& extra, int showCmd, bool isWeb)
{
    std::vector<std::string> args;
    struct stat st {};
    const bool exists = !isWeb && ::stat(target.c_str(), &st) == 0;
    if (!isWeb && !exists)
        return;   // nothing there to open; the shell's failure is not reported
    // An executable is started directly. When showCmd is nonzero but no terminal is found,
    // TerminalCommand is empty and the program still runs, just without a window.
    if (exists && S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0) {
        if (showCmd != 0)
            args = TerminalCommand();
        args.push_back(target);
        args.insert(args.end(), extra.begin(), extra.end());
    } else {
        const std::string opener = FindProgram("xdg-open");
        if (opener.empty()) {
            NoteFailure(target, "xdg-open, the desktop's opener, is not installed");
            return;
        }
        // The extra parameters are not passed on this path.
        SpawnOpener(opener, target);   // the opener takes the one target only
        return;
    }
    SpawnDetached(args);
}

} // namespace

void SetShellExecuteHook(std::function<void(const std::string&, const std::string&, int)> hook)
{
    Hook() = std::move(hook);
}

void ShellExecuteOpen(const std::string& target, const std::string& params, int showCmd)
{
    if (Hook()) {
        Hook()(target, params, showCmd);
        return;
    }
    // A hook still receives an empty target; only the real shell ignores one.
    if (target.empty())
        return;
    const std::vector<std::string> extra = SplitParams(params);
    if (IsWebAddress(target)) {
        OpenNative(AnsiToUtf8(target), extra, showCmd, true);
        return;
    }
    // A name that NativePath cannot convert opens nothing and is not noted.
    const std::string native = NativePath(target);
    if (!native.empty())
        OpenNative(native, extra, showCmd, false);
}

void ShellOpenFolderOnly(const std::string& winPath, int showCmd)
{
    if (Hook()) {
        Hook()(winPath, "", showCmd);
        return;
    }
    const std::string native = NativePath(winPath);
    struct stat st {};
    // stat follows links, so a link to a folder is opened. Anything else at the name is ignored
    // silently.
    if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty()) {
        NoteFailure(native, "xdg-open, the desktop's opener, is not installed");
        return;
    }
    SpawnOpener(opener, native);
}

std::string NotAFolderKind(const std::string& winPath)
{
    const std::string native = NativePath(winPath);
    struct stat st {};
    // lstat comes first so that a link whose target is missing can be told apart from no name at
    // all. A missing name gives "".
    if (native.empty() || ::lstat(native.c_str(), &st) != 0)
        return {};
    // For a live link, stat refills st with the target's details, so the checks below describe
    // what the link leads to.
    if (S_ISLNK(st.st_mode) && ::stat(native.c_str(), &st) != 0)
        return "a link that leads nowhere";
    if (S_ISDIR(st.st_mode))
        return {};
    if (S_ISREG(st.st_mode))
        return ::access(native.c_str(), X_OK) == 0 ? "an executable file" : "a file";
    return "a FIFO, a device or a socket";
}

bool IsRunnableFile(const std::string& winPath)
{
    const std::string native = NativePath(winPath);
    struct stat st {};
    return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(native.c_str(), X_OK) == 0;
}

std::vector<std::string> TakeShellFailures()
{
    std::lock_guard<std::mutex> hold(FailuresLock());
    std::vector<std::string> out;
    // The swap empties the shared list under the lock, so each failure is handed out exactly once.
    out.swap(Failures());
    return out;
}

uint32_t GetTickCount()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Truncation makes the count wrap to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}
