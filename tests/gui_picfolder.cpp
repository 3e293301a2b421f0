// The picture button on the real window, offscreen, with a picture folder
// that holds more than the program's own files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/qt/MsgPane.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using Names = std::vector<std::string>;

class PictureFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExeFileNameWin(app.Win() + "brenfo2012");
        SetShellExecuteHook([](const std::string&, const std::string&, int) {});
        SetAskYesNoHook([](const std::string&) { return true; });
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        WriteNative(app.Native("tool/kq2012gdat.dat"), "1=a,uni4E00,uni4E00," + U8("一") + "\r\n");
        WriteNative(app.Native("tool/kq2012.ini"), "q_x0=20\r\nq_y0=20\r\nq_size=100\r\n");
    }
    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }
    void PressPictureButton()
    {
        win = std::make_unique<Tmwin>();
        win->findChild<QPushButton*>(QStringLiteral("btnBmp"))->click();
        ASSERT_TRUE(errors.empty()) << errors.front();
    }

    TempProgramFolder app;
    std::unique_ptr<Tmwin> win;
    Names errors;
};

// A user keeps the pictures on another disk through a link: the files of
// their own beside them stay, pictures and outlines of no glyph included.
TEST_F(PictureFolderTest, LinkedFolderKeepsTheUsersFiles)
{
    TempDir disk;
    std::filesystem::remove_all(app.Native("pic"));
    ASSERT_EQ(::symlink(disk.Path().c_str(), app.Native("pic").c_str()), 0);
    for (const char* n : {"thesis.txt", "notes.odt", "uni4E00.bmp", "uni4E00.eps", "old.bmp", "old.eps"})
        WriteNative(disk.Native(n), "old");
    PressPictureButton();
    EXPECT_EQ(FolderEntries(disk.Path()), (Names{"notes.odt", "old.bmp", "old.eps", "thesis.txt", "uni4E00.bmp"}));
    EXPECT_EQ(ReadNative(disk.Native("thesis.txt")), "old");
    EXPECT_NE(ReadNative(disk.Native("uni4E00.bmp")), "old");
}

// An old picture that cannot be deleted is named in the pane.
TEST_F(PictureFolderTest, PictureThatStaysIsNamed)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=a,uni4E00,uni4E00," + U8("一") + "\r\n2=b,uni0041,uni0041,A\r\n");
    WriteNative(app.Native("pic/uni0041.bmp"), "old");
    ::chmod(app.Native("pic/uni0041.bmp").c_str(), 0444);
    PressPictureButton();
    const Names pane = win->msg->Lines();
    EXPECT_NE(std::find(pane.begin(), pane.end(),
                        "old files in the picture folder that could not be deleted: 1 (uni0041.bmp)"),
              pane.end());
    EXPECT_EQ(ReadNative(app.Native("pic/uni0041.bmp")), "old");
}

// A space draws a blank picture: the stored frame is the frame of the
// pictures with ink alone.
TEST_F(PictureFolderTest, BlankPictureLeavesTheFrameToTheInk)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"),
                "0001=0020,uni0020,uni0020,\r\n0002=4E00,uni4E00,uni4E00," + U8("一") + "\r\n");
    PressPictureButton();
    ASSERT_TRUE(ExistsNative(app.Native("pic/uni0020.bmp")));
    int l = 0, t = 0, w = 0, h = 0;
    ASSERT_TRUE(GetPictureInkBox(app.Win() + "pic\\uni4E00.bmp", l, t, w, h));
    ASSERT_GT(l, 0);
    ASSERT_GT(t, 0);
    EXPECT_EQ(GetSysSetting("q_x1"), std::to_string(l));
    EXPECT_EQ(GetSysSetting("q_y1"), std::to_string(t));
    EXPECT_EQ(GetSysSetting("q_x9"), std::to_string(l + w));
    EXPECT_EQ(GetSysSetting("q_y9"), std::to_string(t + h));
}

} // namespace
