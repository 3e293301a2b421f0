/*
 * Wraps desktop launches with a half-second pause and reports of failed launches, and offers a
 * confirmation prompt and a delay that keeps window messages flowing. Failures gathered by the
 * shell layer are drained before and after each launch. They go to MainWindowMemo when it is set,
 * or to the error output as UTF-8 otherwise.
 */
#include "toolkit/mq3sys_shell.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

TMemo* MainWindowMemo = nullptr;

namespace {
void LogShellFailures()
{
    // TakeShellFailures hands over the lines gathered so far, so each failure is logged once.
    for (const std::string& line : TakeShellFailures()) {
        if (MainWindowMemo)
            LogToMemo(line, -1, *MainWindowMemo);
        else
            std::fprintf(stderr, "%s\n", AnsiToUtf8(line).c_str());
    }
}
} // namespace

bool ConfirmYes(const std::string& Msg) { return AskYesNo(Msg); }

void DelayMs(int Ms)
{
    const uint32_t start = GetTickCount();
    // A negative delay waits as long as its absolute value; the 64-bit type keeps the negation of
    // INT_MIN in range.
    const int64_t limit = std::llabs(static_cast<int64_t>(Ms));
    int64_t elapsed = 0;
    // Messages are pumped at least once, and the loop ends only once more than limit milliseconds
    // have passed.
    do {
        PumpMessages();
        // The 32-bit difference survives a wrap of the counter in between.
        elapsed = static_cast<int32_t>(GetTickCount() - start);
    } while (elapsed <= limit);
}

void ShellOpenFile(const std::string& Target, const std::string& Params, int ShowMode)
{
    std::string t = Trim(Target);
    // A target that neither contains the program folder (compared case-insensitively) nor holds a
    // ':' is taken as relative to SysEnv.AppDir.
    if (PosCI(SysEnv.AppDir, t) == 0 && t.find(':') == std::string::npos)
        t = SysEnv.AppDir + t;
    LogShellFailures();   // of an earlier launch, heard of since
    ShellExecuteOpen(t, Params, ShowMode == 1 ? 5 : 0);
    // The pause gives the desktop time to report a failure, which the next call then logs.
    DelayMs(500);
    LogShellFailures();
}

void ShellOpenFolder(const std::string& Folder, TMemo& Memo)
{
    // NotAFolderKind is empty only for a folder; otherwise it names what holds the name.
    const std::string kind = NotAFolderKind(Folder);
    if (!kind.empty()) {
        LogToMemo("not opened: \"" + DisplayPath(Folder) + "\" is " + kind + ", not a folder", -1, Memo);
        return;
    }
    LogShellFailures();
    ShellOpenFolderOnly(Folder, 5);
    DelayMs(500);
    LogShellFailures();
}

void RequireRunnableBatch(const std::string& WinPath)
{
    if (!FileExists(WinPath))
        throw EFOpenError("The batch program \"" + DisplayPath(WinPath) +
                          "\" is missing; it belongs in the program folder's tool folder.");
    // Reached only for an existing path, so the message can blame the file's kind or its execute
    // bit.
    if (!IsRunnableFile(WinPath))
        throw EFOpenError("The batch program \"" + DisplayPath(WinPath) +
                          "\" may not be run: it is no plain file, or its execute bit is off (chmod +x gives it back).");
}
