// The program's start-up, run as the built program in folders of its own
// (offscreen), and the launch buttons' batch programs on the real window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtForms.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

const std::string kBuiltProgram = std::string(KQ_APP_DIR) + "/brenfo2012";

// The built program copied into Folder (made with its parents).
std::string CopyProgramTo(const std::string& folder)
{
    std::string out;
    RunCapture("mkdir -p '" + folder + "' && cp '" + kBuiltProgram + "' '" + folder + "/'", out);
    return folder + "/brenfo2012";
}

// A started copy of the program; everything it prints goes to a file.
struct Started {
    pid_t pid = -1;
    std::string output;   // the file
};

Started Start(const std::string& exe, const std::string& outFile, const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
    // The window draws under the suite's fonts, as every test does.
    for (const char* name : {"HOME", "FONTCONFIG_FILE"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return {pid, outFile};
}

// Its exit status once it ends within the time; -1 (and it is ended) when
// it runs on.
int WaitFor(const Started& r, int ms)
{
    for (int waited = 0; waited <= ms; waited += 20) {
        int status = 0;
        if (::waitpid(r.pid, &status, WNOHANG) == r.pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(r.pid, SIGKILL);
    ::waitpid(r.pid, nullptr, 0);
    return -1;
}

void Stop(const Started& r)
{
    ::kill(r.pid, SIGTERM);
    if (WaitFor(r, 5000) == -1)
        ADD_FAILURE() << "the program did not end";
}

// True once the program holds its folder: the note of the lock names it.
bool HoldsFolder(const Started& r, const std::string& folder)
{
    const std::string note = folder + "/.brenfo2012.lock";
    for (int waited = 0; waited < 10000; waited += 20) {
        if (ExistsNative(note) && ReadNative(note) == std::to_string(r.pid) + "\n")
            return true;
        int status = 0;
        if (::waitpid(r.pid, &status, WNOHANG) == r.pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

#define REQUIRE_BUILT_PROGRAM()                                  \
    if (!ExistsNative(kBuiltProgram))                            \
        GTEST_SKIP() << "program not built";

// A program folder whose path GBK cannot hold ends the start with a message
// naming it and status 1; one with a character GBK has (墨) starts.
TEST(ProgramStart, FolderOutsideGbkIsRefusedAndAChineseFolderWorks)
{
    REQUIRE_BUILT_PROGRAM();
    TempDir root;
    const std::string bad = root.Native("jörg/app");
    Started r = Start(CopyProgramTo(bad), root.Native("bad.out"));
    EXPECT_EQ(WaitFor(r, 10000), 1 << 8);   // exited with status 1
    const std::string said = ReadNative(r.output);
    EXPECT_NE(said.find("\"" + bad + "\""), std::string::npos) << said;
    EXPECT_NE(said.find("GBK"), std::string::npos) << said;
    EXPECT_FALSE(ExistsNative(root.Native("j?rg")));

    const std::string good = root.Native("墨/app");
    Started ok = Start(CopyProgramTo(good), root.Native("good.out"));
    EXPECT_TRUE(HoldsFolder(ok, good)) << ReadNative(ok.output);
    Stop(ok);
}

// A drive mapped to a folder GBK cannot hold is refused in the same way.
TEST(ProgramStart, DriveFolderOutsideGbkIsRefused)
{
    REQUIRE_BUILT_PROGRAM();
    TempDir root;
    MakeDirNative(root.Native("jörg"));
    Started r = Start(CopyProgramTo(root.Native("app")), root.Native("out"),
                  {std::string(kDriveMapVariable) + "=d=" + root.Native("jörg")});
    EXPECT_EQ(WaitFor(r, 10000), 1 << 8);
    const std::string said = ReadNative(r.output);
    EXPECT_NE(said.find("\"" + root.Native("jörg") + "\""), std::string::npos) << said;
    EXPECT_NE(said.find(kDriveMapVariable), std::string::npos) << said;
}

// One window per program folder: a second start says which process holds
// the folder and ends with status 1, the first running on; once the first
// has ended, a new start works.
TEST(ProgramStart, SecondStartOnTheSameFolderIsRefused)
{
    REQUIRE_BUILT_PROGRAM();
    TempDir root;
    const std::string folder = root.Native("app");
    const std::string exe = CopyProgramTo(folder);
    Started first = Start(exe, root.Native("first.out"));
    ASSERT_TRUE(HoldsFolder(first, folder)) << ReadNative(first.output);

    Started second = Start(exe, root.Native("second.out"));
    EXPECT_EQ(WaitFor(second, 10000), 1 << 8);
    const std::string said = ReadNative(second.output);
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
    EXPECT_NE(said.find("process " + std::to_string(first.pid)), std::string::npos) << said;
    EXPECT_EQ(::waitpid(first.pid, nullptr, WNOHANG), 0);   // the first runs on

    // Killed outright: the kernel drops its lock all the same.
    ::kill(first.pid, SIGKILL);
    ::waitpid(first.pid, nullptr, 0);
    Started third = Start(exe, root.Native("third.out"));
    EXPECT_TRUE(HoldsFolder(third, folder)) << ReadNative(third.output);
    Stop(third);
}

// The launch buttons refuse a batch program that is missing or has lost its
// execute bit, in a box naming it; nothing goes to the desktop.
class BatchButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExeFileNameWin(app.Win() + "brenfo2012");
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        SetShellExecuteHook([this](const std::string& t, const std::string&, int) { shell.push_back(t); });
    }
    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }

    TempProgramFolder app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> errors, shell;
};

TEST_F(BatchButtonTest, BatchThatCannotRunEndsThePressInABox)
{
    win = std::make_unique<Tmwin>();
    win->show();
    const struct {
        const char* button;
        const char* batch;
        bool present;   // present, without the execute bit
    } cases[] = {
        {"btnEps", "tool/bmp2eps.bat", false},
        {"btnEps", "tool/bmp2eps.bat", true},
        {"btnTtf", "tool/ttbrenfo.bat", false},
        {"btnTtf", "tool/ttbrenfo.bat", true},
    };
    for (const auto& c : cases) {
        ::unlink(app.Native(c.batch).c_str());
        if (c.present) {
            WriteNative(app.Native(c.batch), "#!/bin/sh\n");
            ::chmod(app.Native(c.batch).c_str(), 0644);
        }
        errors.clear();
        shell.clear();
        win->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        ASSERT_EQ(errors.size(), 1u) << c.batch;
        EXPECT_NE(errors[0].find("\"" + Utf8ToAnsi(app.Native(c.batch)) + "\""), std::string::npos)
            << AnsiToUtf8(errors[0]);
        EXPECT_TRUE(shell.empty()) << c.batch;
    }
}

} // namespace
