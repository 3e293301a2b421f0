// The developer's hidden test button on the real window, offscreen: shown
// by its switch, pressed, with drive D: mapped by the environment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// Drive D: of the whole run, mapped through the environment in main.
TempDir* DriveD = nullptr;

class DevButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExeFileNameWin(app.Win() + "brenfo2012");
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
    }
    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
        ::unsetenv(kDevToolsVariable);
        MapDrive('d', DriveD->Path());
    }
    QPushButton* OpenWithSwitch(const char* value)
    {
        if (value)
            ::setenv(kDevToolsVariable, value, 1);
        else
            ::unsetenv(kDevToolsVariable);
        win = std::make_unique<Tmwin>();
        win->show();
        QCoreApplication::processEvents();
        return win->findChild<QPushButton*>(QStringLiteral("btnTst"));
    }
    std::vector<std::string> Pane() const { return win->msg->Lines(); }

    TempProgramFolder app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> errors;
};

TEST_F(DevButtonTest, HiddenUnlessTheSwitchIsOn)
{
    for (const char* off : {static_cast<const char*>(nullptr), "", "0"}) {
        QPushButton* b = OpenWithSwitch(off);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isVisible()) << (off ? off : "unset");
    }
    QPushButton* b = OpenWithSwitch("1");
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->geometry(), QRect(253, -5, 29, 25));
}

TEST_F(DevButtonTest, PressRunsTheSelfTestThenTheTail)
{
    MakeDirNative(DriveD->Native("00t"));
    WriteNative(DriveD->Native("00t/n01.txt"), "1=4E00,uni4E00,,\r\n2=E001,uniE001,,\r\n");
    QPushButton* b = OpenWithSwitch("1");
    b->click();

    EXPECT_TRUE(errors.empty());
    const std::vector<std::string> pane = Pane();
    ASSERT_GE(pane.size(), 5u);
    EXPECT_EQ(pane.front(), "1# tst");
    EXPECT_EQ(std::vector<std::string>(pane.end() - 5, pane.end()),
              (std::vector<std::string>{"7# ", "", "tst ok", "", "ok"}));
    EXPECT_EQ(ReadNative(DriveD->Native("00t/n01c.txt")),
              "0001=4E00,uni4E00,uni4E00," + U8("一") + "\r\n0002=E001,uniE001,,<nil>\r\n\r\n");
    EXPECT_TRUE(ExistsNative(app.Native("tool/kq2012.ini")));   // the tail saved
}

TEST_F(DevButtonTest, UnmappedDriveShowsTheErrorAndTheWindowStaysUsable)
{
    MapDrive('d', "");
    QPushButton* b = OpenWithSwitch("1");
    b->click();

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("d:\\00t\\n01.txt"), std::string::npos) << AnsiToUtf8(errors[0]);
    const std::vector<std::string> pane = Pane();
    ASSERT_FALSE(pane.empty());
    EXPECT_EQ(pane.back(), "6# 203b," + U8("※"));   // neither "tst ok" nor the tail
    EXPECT_FALSE(ExistsNative(app.Native("tool/kq2012.ini")));

    win->findChild<QPushButton*>(QStringLiteral("btnSav"))->click();
    EXPECT_EQ(Pane().back(), "ok");
    EXPECT_TRUE(b->isEnabled());
}

// The list missing on a mapped drive: a box names it, the table made last
// time stays, and neither "tst ok" nor the tail runs.
TEST_F(DevButtonTest, MissingListShowsTheErrorAndKeepsTheTable)
{
    MakeDirNative(DriveD->Native("00t"));
    ::unlink(DriveD->Native("00t/n01.txt").c_str());
    WriteNative(DriveD->Native("00t/n01c.txt"), "0001=old,line,,\r\n");
    OpenWithSwitch("1")->click();

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(Utf8ToAnsi(DriveD->Native("00t/n01.txt"))), std::string::npos) << AnsiToUtf8(errors[0]);
    EXPECT_EQ(ReadNative(DriveD->Native("00t/n01c.txt")), "0001=old,line,,\r\n");
    const std::vector<std::string> pane = Pane();
    ASSERT_FALSE(pane.empty());
    EXPECT_EQ(pane.back(), "6# 203b," + U8("※"));
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Before the first path is looked up, as when a developer starts the
    // program with the variable set.
    TempDir drive;
    DriveD = &drive;
    ::setenv(kDriveMapVariable, ("D=" + drive.Path()).c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
