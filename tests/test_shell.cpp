/*
 * Tests the shell helpers: how ShellOpenFile rewrites its target and show mode, the
 * message-pumping pause after a launch, DelayMs, ConfirmYes, and the real ShellExecuteOpen, folder
 * opening and RequireRunnableBatch. The ShellTest fixture swaps the launch and the message pump
 * for hooks that record into its fields, so its tests see what would be launched without starting
 * anything. It pins SysEnv.AppDir to a fixed folder, which every expected target depends on, and
 * TearDown restores the hooks and the folder. Tests outside the fixture start real processes and
 * use waitpid to check that no child is left to reap.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

#include "platform/CodePage.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_shell.h"

namespace {

// One recorded call of the shell-execute hook, with the target and parameters as passed and
// showCmd as the show-mode number.
struct Launch {
    std::string target, params;
    int showCmd;
};

// Records shell launches and message pumps instead of doing them.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAppDir = SysEnv.AppDir;
        SysEnv.AppDir = "C:\\Prog\\Kq\\";
        // The pump count is copied at launch time, so a test can tell pumps made before the launch
        // from those made after it.
        SetShellExecuteHook([this](const std::string& t, const std::string& p, int s) {
            launches.push_back({t, p, s});
            pumpsAtLaunch = pumps;
        });
        SetProcessMessagesHook([this] { ++pumps; });
    }
    // Both hooks capture this, so leaving them set would let later tests call into a fixture that
    // no longer exists.
    void TearDown() override
    {
        SetShellExecuteHook(nullptr);
        SetProcessMessagesHook(nullptr);
        SysEnv.AppDir = savedAppDir;
    }
    std::string savedAppDir;
    std::vector<Launch> launches;
    int pumps = 0;
    // Stays -1 until the launch hook has run.
    int pumpsAtLaunch = -1;
};

// A trimmed bare name gets AppDir in front, so " \t readme.txt \r\n" becomes
// C:\Prog\Kq\readme.txt. A target that contains the program folder anywhere, in any case, passes
// unchanged, and the prefix is joined with no separator check.
TEST_F(ShellTest, TargetIsTrimmedAndPrefixedWhenItIsABareName)
{
    const struct {
        const char *target, *sent;
    } cases[] = {
        {"readme.txt", "C:\\Prog\\Kq\\readme.txt"},
        {" \t readme.txt \r\n", "C:\\Prog\\Kq\\readme.txt"},
        {"tool\\bmp2eps.bat", "C:\\Prog\\Kq\\tool\\bmp2eps.bat"},
        {"", "C:\\Prog\\Kq\\"},
        {"C:\\Prog\\Kq\\tool\\bmp2eps.bat", "C:\\Prog\\Kq\\tool\\bmp2eps.bat"},
        {"  c:\\prog\\KQ\\pic ", "c:\\prog\\KQ\\pic"},       // program folder in another case
        {"\\\\server\\c:\\prog\\kq\\x", "\\\\server\\c:\\prog\\kq\\x"},
        {"x c:\\PROG\\kq\\ y", "x c:\\PROG\\kq\\ y"},         // the folder anywhere in the name
        {"d:\\00t\\n01.txt", "d:\\00t\\n01.txt"},
        {"http://www.example.com", "http://www.example.com"},
        {"\\pic", "C:\\Prog\\Kq\\\\pic"},                     // no backslash is collapsed here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        launches.clear();
        ShellOpenFile(c.target, "", 1);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].target, c.sent);
        EXPECT_EQ(launches[0].params, "");
        // Show mode 1 reaches the hook as 5.
        EXPECT_EQ(launches[0].showCmd, 5);
    }
}

TEST_F(ShellTest, ShowModeOtherThanOneHidesAndParamsPassUnchanged)
{
    for (int mode : {0, 2}) {
        launches.clear();
        ShellOpenFile("x", " -a  b ", mode);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].showCmd, 0);
        EXPECT_EQ(launches[0].params, " -a  b ");
    }
}

TEST_F(ShellTest, LaunchIsFollowedByAHalfSecondPauseThatPumpsMessages)
{
    const uint32_t start = GetTickCount();
    ShellOpenFile(U8("不存在的文件.txt"), "", 1);
    // The subtraction is unsigned before the cast, so a wrapped tick counter still gives the small
    // true difference.
    const int32_t elapsed = static_cast<int32_t>(GetTickCount() - start);
    ASSERT_EQ(launches.size(), 1u);
    // A value of 0 means no pump ran before the hook saw the launch.
    EXPECT_EQ(pumpsAtLaunch, 0);   // the pause comes after the launch
    EXPECT_GT(pumps, 1);
    EXPECT_GE(elapsed, 500);
}

TEST_F(ShellTest, DelayPumpsAtLeastOnceAndTreatsNegativeAsPositive)
{
    for (int ms : {0, -500}) {
        SCOPED_TRACE(ms);
        pumps = 0;
        const uint32_t start = GetTickCount();
        DelayMs(ms);
        const int32_t elapsed = static_cast<int32_t>(GetTickCount() - start);
        EXPECT_GE(pumps, 1);
        // Strictly greater: even 0 ms takes some time, and -500 must wait more than 500 ms.
        EXPECT_GT(elapsed, ms < 0 ? -ms : ms);
    }
}

TEST_F(ShellTest, ConfirmYesIsTheAnswerOfTheBox)
{
    std::string asked;
    for (bool answer : {true, false}) {
        SetAskYesNoHook([&](const std::string& m) {
            asked = m;
            return answer;
        });
        EXPECT_EQ(ConfirmYes(U8("删除所有图片?")), answer);
        EXPECT_EQ(asked, U8("删除所有图片?"));
    }
    // With no hook there is nobody to ask, and ConfirmYes answers false.
    SetAskYesNoHook(nullptr);
    EXPECT_FALSE(ConfirmYes("no window, nobody to say yes"));
}

// The real launch: an executable file runs detached with the parameters as
// its arguments, and no child process is left behind to be reaped.
TEST(ShellExecuteOpen, StartsAnExecutableDetached)
{
    TempDir dir;
    const std::string script = dir.Native("run me.sh");
    // The script writes to a temporary name and then renames it, so once the .out file exists its
    // content is complete.
    WriteNative(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out.tmp\"\nmv \"$0.out.tmp\" \"$0.out\"\n");
    ::chmod(script.c_str(), 0755);
    ShellExecuteOpen(dir.Win() + "run me.sh", " one  two ", 0);
    errno = 0;
    // ECHILD means this process has no children at all, so the launch left none behind to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const std::string out = script + ".out";
    // Polls for up to 500 × 20 ms = 10 s.
    for (int i = 0; i < 500 && !ExistsNative(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadNative(out), "one|two|");
}

TEST(ShellExecuteOpen, MissingTargetsAreIgnored)
{
    TempDir dir;
    // None of these may throw or leave a child behind.
    ShellExecuteOpen(dir.Win() + "nothing.bat", "", 1);
    ShellExecuteOpen("q:\\unmapped\\x.bat", "", 1);
    ShellExecuteOpen("", "", 1);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// A folder that the desktop cannot open (no opener installed, or the
// opener failing) is named by one line in the message pane; an opener that
// succeeds adds nothing.
TEST(ShellOpenFile, AFolderTheDesktopCannotOpenIsNamedInThePane)
{
    TempDir dir;
    MakeDirNative(dir.Native("pic"));
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const struct {
        const char* what;
        const char* opener;   // the script of a stand-in xdg-open; null for none
        const char* reason;
    } cases[] = {
        {"no opener", nullptr, "not installed"},
        {"failing opener", "#!/bin/sh\nexit 3\n", "status 3"},
        {"working opener", "#!/bin/sh\nexit 0\n", nullptr},
    };
    for (const auto& c : cases) {
        TempDir bin;
        if (c.opener) {
            WriteNative(bin.Native("xdg-open"), c.opener);
            ::chmod(bin.Native("xdg-open").c_str(), 0755);
        }
        ::setenv("PATH", bin.Path().c_str(), 1);
        TMemoryMemo memo;
        // The pointer is cleared before memo leaves scope at the end of the iteration.
        MainWindowMemo = &memo;
        ShellOpenFile(dir.Win() + "pic", "", 1);
        MainWindowMemo = nullptr;
        ::setenv("PATH", savedPath.c_str(), 1);
        if (!c.reason) {
            EXPECT_EQ(memo.Lines.Count(), 0) << c.what;
            continue;
        }
        ASSERT_EQ(memo.Lines.Count(), 1) << c.what;
        // Pane lines are stored in the ANSI code page and converted back for comparison.
        const std::string line = AnsiToUtf8(memo.Lines[0]);
        EXPECT_NE(line.find("\"" + dir.Native("pic") + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);   // every opener was reaped
}

// A batch program that is missing, is no file or has lost its execute bit
// is refused with an error naming it by its native name.
TEST(RequireRunnableBatch, RefusesABatchThatCannotRun)
{
    TempDir dir;
    WriteNative(dir.Native("run.bat"), "#!/bin/sh\n");
    ::chmod(dir.Native("run.bat").c_str(), 0755);
    WriteNative(dir.Native("plain.bat"), "#!/bin/sh\n");
    ::chmod(dir.Native("plain.bat").c_str(), 0644);
    // The three refusals cover a missing file, a file without its execute bit (0644) and a
    // directory.
    MakeDirNative(dir.Native("folder.bat"));
    EXPECT_NO_THROW(RequireRunnableBatch(dir.Win() + "run.bat"));
    for (const char* name : {"missing.bat", "plain.bat", "folder.bat"}) {
        try {
            RequireRunnableBatch(dir.Win() + name);
            ADD_FAILURE() << name << ": no error";
        } catch (const EFOpenError& e) {
            EXPECT_NE(e.Message().find("\"" + dir.Native(name) + "\""), std::string::npos) << e.what();
        }
    }
}

} // namespace
