// The window keeps to its own folder and its own files: the folder of its
// executable exactly, the settings as they were written, and folders of its
// own that lead elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/qt/MsgPane.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

using Names = std::vector<std::string>;

const std::string kTable = "1=a,uni4E00,uni4E00," + U8("一") + "\r\n";

class OwnFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Use(app.Win());
        SetShellExecuteHook([this](const std::string& t, const std::string&, int) { shell.push_back(t); });
        SetAskYesNoHook([this](const std::string& m) {
            asked.push_back(m);
            return true;
        });
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        WriteNative(app.Native("tool/kq2012gdat.dat"), kTable);
    }
    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }
    // The program's executable in this folder (Windows form, ending in "\").
    void Use(const std::string& winFolder) { SetExeFileNameWin(winFolder + "brenfo2012"); }
    void Open()
    {
        win.reset();
        errors.clear();
        win = std::make_unique<Tmwin>();
    }
    void Press(const char* name)
    {
        errors.clear();
        shell.clear();
        win->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    QLineEdit* Edit(const char* name) { return win->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    Names Pane() const { return win->msg->Lines(); }
    std::string Error() const { return errors.empty() ? std::string() : AnsiToUtf8(errors[0]); }

    TempProgramFolder app;
    std::unique_ptr<Tmwin> win;
    Names shell, asked, errors;
};

// A program folder whose name ends in a blank is that folder, not the
// sibling without the blank.
TEST_F(OwnFilesTest, FolderNameEndingInABlankIsTheProgramFolder)
{
    for (const char* f : {"kq /tool", "kq /pic", "kq /data", "kq/tool"})
        MakeDirNative(app.Native(f));
    WriteNative(app.Native("kq /tool/kq2012.ini"), "nam=Inside\r\n");
    WriteNative(app.Native("kq/tool/kq2012.ini"), "nam=Sibling\r\n");
    Use(app.Win() + "kq \\");
    Open();
    EXPECT_EQ(SysEnv.AppDir, app.Win() + "kq \\");
    EXPECT_EQ(Edit("txtNam")->text().toStdString(), "Inside");
    Press("btnSav");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(ReadNative(app.Native("kq/tool/kq2012.ini")), "nam=Sibling\r\n");
    EXPECT_NE(ReadNative(app.Native("kq /tool/kq2012.ini")).find("nam=Inside\r\n"), std::string::npos);
}

// pic/ as the link an archive leaves ("../Pictures"): the picture stage asks
// naming the folder the link leads to, and deletes there only the pictures
// and outlines of the glyph table's names.
TEST_F(OwnFilesTest, LinkedPictureFolderLosesOnlyTheGlyphsFiles)
{
    // Both folders lie in the temporary folder: the link is relative.
    TempDir user;
    const std::string pictures = user.Path();
    std::filesystem::remove_all(app.Native("pic"));
    ASSERT_EQ(::symlink(("../" + std::filesystem::path(pictures).filename().string()).c_str(),
                        app.Native("pic").c_str()),
              0);
    for (const char* n : {"holiday.png", "scan.bmp", "logo.eps", "uni4E00.eps", "uni4E00_abcde.bmp"})
        WriteNative(pictures + "/" + n, "mine");
    WriteNative(app.Native("tool/kq2012.ini"), "q_x0=20\r\nq_y0=20\r\nq_size=100\r\n");
    Open();
    Press("btnBmp");
    EXPECT_EQ(Error(), "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(Utf8ToAnsi(std::filesystem::canonical(pictures).string())), std::string::npos)
        << AnsiToUtf8(asked[0]);
    EXPECT_EQ(FolderEntries(pictures), (Names{"holiday.png", "logo.eps", "scan.bmp", "uni4E00.bmp"}));
    for (const char* n : {"holiday.png", "scan.bmp", "logo.eps"})
        EXPECT_EQ(ReadNative(pictures + "/" + n), "mine") << n;
}

// The pictures of the vertical forms are the program's own too: a second
// press replaces them, never leaving them to take another name.
TEST_F(OwnFilesTest, VerticalFormPicturesAreReplacedByTheNextPress)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=a,uni3001,uni3001," + U8("、") + "\r\n");
    WriteNative(app.Native("tool/kq2012.ini"), "q_y0=-4\r\nq_size=192\r\n");
    Open();
    for (int press = 0; press < 2; ++press) {
        Press("btnBmp");
        EXPECT_EQ(Error(), "");
        EXPECT_EQ(FolderEntries(app.Native("pic")), (Names{"uni3001.bmp", "uni3001.vert.bmp"})) << press;
    }
}

// The font folder is opened only when it is a folder: an executable file
// there is never handed to the desktop (which would run it), and the pane
// says what stands there.
TEST_F(OwnFilesTest, FontFolderThatIsAnExecutableFileIsNotOpened)
{
    WriteNative(app.Native("tool/ttbrenfo.bat"), "#!/bin/sh\n");
    ::chmod(app.Native("tool/ttbrenfo.bat").c_str(), 0755);
    WriteNative(app.Native("data/kq"), "#!/bin/sh\ntouch ran\n");
    ::chmod(app.Native("data/kq").c_str(), 0755);
    Open();
    Press("btnTtf");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(shell, Names{app.Win() + "tool\\ttbrenfo.bat"});
    const Names pane = Pane();
    EXPECT_NE(std::find(pane.begin(), pane.end(),
                        "not opened: \"" + app.Native("data/kq") + "\" is an executable file, not a folder"),
              pane.end());

    // A real folder there opens as before.
    ::unlink(app.Native("data/kq").c_str());
    MakeDirNative(app.Native("data/kq"));
    Press("btnTtf");
    EXPECT_EQ(shell, (Names{app.Win() + "tool\\ttbrenfo.bat", app.Win() + "data\\kq"}));
}

// Settings that are no GBK text of key=value lines are refused at start as
// an unreadable file is: a box names the file, no save writes over it, and
// no stage runs on values it would take for 0.
TEST_F(OwnFilesTest, SettingsInAnotherFormAreRefusedAtStart)
{
    const std::string utf16("n\0a\0m\0=\0K\0Q\0\r\0\n\0q\0_\0s\0i\0z\0e\0=\0001\0009\0002\0\r\0\n\0", 40);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-16", "\xFF\xFE" + utf16},
        {"UTF-16 without its mark", utf16},
        {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0q_size=192\r\n\x89\xFE\x01", 25)},
    };
    for (const auto& c : cases) {
        WriteNative(app.Native("tool/kq2012.ini"), c.bytes);
        WriteNative(app.Native("pic/uni4E00.eps"), "old outline");
        Open();
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(Error().find("\"" + app.Native("tool/kq2012.ini") + "\" is not GBK text"), std::string::npos)
            << c.what << ": " << Error();
        Press("btnBmp");
        EXPECT_NE(Error().find("q_"), std::string::npos) << c.what << ": " << Error();
        EXPECT_EQ(ReadNative(app.Native("pic/uni4E00.eps")), "old outline") << c.what;
        Press("btnSav");
        EXPECT_NE(Error().find("Settings not saved"), std::string::npos) << c.what << ": " << Error();
        EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), c.bytes) << c.what;
    }
}

// A numeric setting is a whole number, blanks around it allowed; anything
// else gets a box naming the file and the key in each stage that reads it,
// before the picture stage deletes anything.
TEST_F(OwnFilesTest, NumericSettingThatIsNoWholeNumberIsRefusedInEveryStage)
{
    const struct {
        std::string line;
        bool whole;
    } cases[] = {
        {"q_size=192", true},       {"q_size = 192", true},    {"q_size=\t192 ", true},
        {"q_size=abc", false},      {"q_size=12px", false},    {"q_size=1.5", false},
        {"q_size=" + U8("１９２"), false}, {"q_size=0x10", false}, {"q_size=99999999999", false},
    };
    WriteNative(app.Native("tool/kq2012gtbl.dat"), ReadNative(std::string(KQ_SOURCE_DIR) + "/program/tool/kq2012gtbl.dat"));
    for (const auto& c : cases) {
        WriteNative(app.Native("tool/kq2012.ini"), "q_x0=0\r\nq_y0=-4\r\n" + c.line + "\r\nq_xsp=0\r\nq_ysp=-31\r\n");
        WriteNative(app.Native("pic/uni4E00.eps"), "old outline");
        Open();
        ASSERT_EQ(Error(), "") << c.line;
        Press("btnBmp");
        if (c.whole) {
            EXPECT_EQ(Error(), "") << c.line;
            EXPECT_FALSE(ExistsNative(app.Native("pic/uni4E00.eps"))) << c.line;
            continue;
        }
        const std::string named = "\"" + app.Native("tool/kq2012.ini") + "\", q_size:";
        EXPECT_NE(Error().find(named), std::string::npos) << c.line << ": " << Error();
        EXPECT_EQ(ReadNative(app.Native("pic/uni4E00.eps")), "old outline") << c.line;
        Press("btnTtx");
        EXPECT_NE(Error().find(named), std::string::npos) << c.line << ": " << Error();
        EXPECT_FALSE(ExistsNative(app.Native("data/kq2012.ttx"))) << c.line;
    }
}

// A naming value cannot make a settings line of its own: the line-break
// mark of the settings file, in any case, or a control character is refused
// with a box, and the file stays as it was.
TEST_F(OwnFilesTest, NamingValueThatWouldWriteASettingsLineIsRefused)
{
    const std::string ini = "nam=KQ\r\nq_size=192\r\n";
    for (const char* typed : {"KQ<q_scr>q_size=12", "KQ<Q_SCR>q_size=12", "KQ\nq_size=12"}) {
        WriteNative(app.Native("tool/kq2012.ini"), ini);
        Open();
        Edit("txtNam")->setText(QString::fromUtf8(typed));
        Press("btnSav");
        EXPECT_NE(Error().find("would end its line of the settings file"), std::string::npos) << Error();
        EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), ini) << typed;
    }
}

} // namespace
