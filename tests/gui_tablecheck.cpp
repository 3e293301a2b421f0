// The picture button reads and checks the whole glyph table before it
// deletes anything, and names the lines that are no glyphs in one line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Valid values for the three keys that the picture stage reads, so that in these tests only the
// glyph table can make the press refuse.
const char* const kIni = "q_x0=0\r\nq_y0=-4\r\nq_size=192\r\n";

// Each test gets its own program folder holding two old picture files that any refusal must leave
// untouched; error boxes are collected in errors instead of being shown.
class TableCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExeFileNameWin(app.Win() + "brenfo2012");
        // The shell is never called for real, so a successful press cannot open a folder window.
        SetShellExecuteHook([](const std::string&, const std::string&, int) {});
        // The delete question is always answered Yes, so every press goes on to the table check.
        SetAskYesNoHook([](const std::string&) { return true; });
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        // Pumps Qt events whenever the window processes messages during a press.
        SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
        WriteNative(app.Native("tool/kq2012.ini"), kIni);
        WriteNative(app.Native("pic/old.bmp"), "old picture");
        WriteNative(app.Native("pic/old.eps"), "old outline");
    }
    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }
    // Writes the given table, then builds a fresh window before pressing, so each call reads its
    // table in a new window.
    void PressPictures(const std::string& Table)
    {
        WriteNative(app.Native("tool/kq2012gdat.dat"), Table);
        // A window frees the settings store when it goes.
        win.reset();
        // The next window needs a settings store, so one is made here only when the old window's
        // destruction left none.
        if (!SysSettings)
            SysSettings = new TStringList;
        win = std::make_unique<Tmwin>();
        win->findChild<QPushButton*>("btnBmp")->click();
    }
    // True only if both old files still hold their first bytes; a deletion or an overwrite makes a
    // read differ.
    bool OldFilesKept() const
    {
        return ReadNative(app.Native("pic/old.bmp")) == "old picture" &&
               ReadNative(app.Native("pic/old.eps")) == "old outline";
    }

    TempProgramFolder app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> errors;
};

// Puts the FF FE byte-order mark first, then each input byte followed by a zero byte; for example
// "ab" becomes FF FE 61 00 62 00.
std::string Utf16Le(const std::string& Ascii)
{
    std::string s = "\xFF\xFE";
    for (char c : Ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

} // namespace

TEST_F(TableCheckTest, ATableThatCannotBeReadWholeDeletesNothing)
{
    // A valid two-line table that is used only in its UTF-16 form, so the refusal comes from the
    // encoding and not from the lines.
    const std::string good = "0000=0000,.notdef,,<nil>\r\n0001=4E00,uni4E00,uni4E00," + U8("一") + "\r\n";
    std::string binary;
    // Because 37 is odd, each run of 256 bytes holds every byte value once, NUL and line breaks
    // included.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        PressPictures(c.table);
        ASSERT_EQ(errors.size(), 1u);
        // The refusal has to follow the quoted table path directly; each refusal string starts
        // with the quote that closes the path.
        EXPECT_NE(errors[0].find("\"" + app.Native("tool/kq2012gdat.dat") + c.refusal), std::string::npos)
            << errors[0];
        EXPECT_TRUE(OldFilesKept());
        // A refusal stops the press before the drawing fills the pane.
        EXPECT_LT(win->msg->Lines().size(), 5u);
    }
}

// Lines that are not glyphs are skipped and named together: count, and
// the first five by line number and text.
TEST_F(TableCheckTest, LinesThatAreNoGlyphsAreNamedInOnePaneLine)
{
    std::string table = "0000=0000,.notdef,,<nil>\r\n";
    for (int i = 0; i < 2000; ++i)
        table += "# note " + std::to_string(i) + "\r\n";
    table += std::string("junk\0with a NUL=1,2,3,4\r\n", 25);
    table += "1=4E00,uni4E00,uni4E00," + U8("一") + "\r\n";
    PressPictures(table);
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
