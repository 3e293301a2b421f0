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
    // A press over the glyph table Table on a fresh window, which may fail.
    void PressOver(const std::string& Table)
    {
        WriteNative(app.Native("tool/kq2012gdat.dat"), Table);
        // A window frees the settings store when it goes.
        win.reset();
        if (!SysSettings)
            SysSettings = new TStringList;
        win = std::make_unique<Tmwin>();
        win->findChild<QPushButton*>(QStringLiteral("btnBmp"))->click();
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

std::string Utf16Le(const std::string& Ascii)
{
    std::string s = "\xFF\xFE";
    for (char c : Ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

// The picture button reads and checks the whole glyph table before it
// deletes anything, and names the lines that are no glyphs in one line.
TEST_F(PictureFolderTest, ATableThatCannotBeReadWholeDeletesNothing)
{
    const std::string good = "0000=0000,.notdef,,<nil>\r\n0001=4E00,uni4E00,uni4E00," + U8("一") + "\r\n";
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
    std::string tooMany;
    for (int i = 0; i < 65536; ++i)
        tooMany += std::to_string(i) + "=0,g" + std::to_string(i) + ",p,\r\n";
    const struct {
        const char* what;
        std::string table;
        std::string refusal;
    } cases[] = {
        {"index 1.5", "0000=0000,.notdef,,<nil>\r\n1.5=4E00,uni4E00,uni4E00,x\r\n",
         "\", line 2 \"1.5=4E00,uni4E00,uni4E00,x\": '1.5' is not a valid integer value; no picture was deleted."},
        {"index beyond 32 bits, after an empty line", "\r\n0=0,a,a,a\r\n\r\n4294967296=0,b,b,b\r\n",
         "\", line 4 \"4294967296=0,b,b,b\": '4294967296' is not a valid integer value"},
        {"UTF-16", Utf16Le(good), "\" is not a glyph table"},
        {"binary", binary, "\" is not a glyph table"},
        {"more glyphs than a font holds", tooMany, "\" holds 65536 glyphs, more than the 65,535"},
    };
    WriteNative(app.Native("pic/old.bmp"), "old picture");
    WriteNative(app.Native("pic/old.eps"), "old outline");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        PressOver(c.table);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("\"" + app.Native("tool/kq2012gdat.dat") + c.refusal), std::string::npos)
            << errors[0];
        EXPECT_EQ(ReadNative(app.Native("pic/old.bmp")), "old picture");
        EXPECT_EQ(ReadNative(app.Native("pic/old.eps")), "old outline");
        EXPECT_LT(win->msg->Lines().size(), 5u);
    }
}

// Lines that are not glyphs are skipped and named together: count, and
// the first five by line number and text.
TEST_F(PictureFolderTest, LinesThatAreNoGlyphsAreNamedInOnePaneLine)
{
    std::string table = "0000=0000,.notdef,,<nil>\r\n";
    for (int i = 0; i < 2000; ++i)
        table += "# note " + std::to_string(i) + "\r\n";
    table += std::string("junk\0with a NUL=1,2,3,4\r\n", 25);
    table += "1=4E00,uni4E00,uni4E00," + U8("一") + "\r\n";
    PressOver(table);
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(FolderEntries(app.Native("pic")), (std::vector<std::string>{"uni4E00.bmp"}));
    const std::vector<std::string> pane = win->msg->Lines();
    int named = 0;
    for (const std::string& l : pane)
        if (l.find("no glyph") != std::string::npos) {
            ++named;
            EXPECT_EQ(l, "glyph table lines that are no glyph, skipped: 2001 (line 2 \"# note 0\", line 3 \"# note 1\", "
                         "line 4 \"# note 2\", line 5 \"# note 3\", line 6 \"# note 4\", ...)");
        }
    EXPECT_EQ(named, 1);
    // A line or two for each stage step, never one for each table line.
    EXPECT_LT(pane.size(), 40u);
    EXPECT_EQ(pane.back(), "ok");
}

} // namespace
