// The main window, offscreen: real buttons pressed on the real window in a
// program folder of its own, with the shell, the Yes/No box and the error
// box replaced by recorders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// What a save writes when all seven naming edits are empty: each key gets nil, and the file ends
// with a blank line.
const std::string kNilIni = "nam=nil\r\ncnam=nil\r\nsubNam=nil\r\nver=nil\r\nautor=nil\r\ncautor=nil\r\nurl=nil\r\n\r\n";

QString Q8(const char* utf8) { return QString::fromUtf8(utf8); }

// Records each shell call as "target|parameters|show", each Yes/No question and each error box;
// answer is what every Yes/No box returns.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExeFileNameWin(app.Win() + "brenfo2012");
        SetShellExecuteHook([this](const std::string& t, const std::string& p, int show) {
            shell.push_back(t + "|" + p + "|" + std::to_string(show));
        });
        SetAskYesNoHook([this](const std::string& m) {
            asked.push_back(m);
            return answer;
        });
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        // duringPress runs once, at the first message pump after it is set, and it is cleared
        // before it is called, so a pump inside it cannot run it again.
        SetProcessMessagesHook([this] {
            QCoreApplication::processEvents();
            if (duringPress) {
                auto f = std::move(duringPress);
                duringPress = nullptr;
                f();
            }
        });
    }

    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }

    // The old window is destroyed before the new one is constructed, so what it frees is gone
    // before the new window reads the settings.
    Tmwin& Open()
    {
        win.reset();
        win = std::make_unique<Tmwin>();
        return *win;
    }
    template <class T = QPushButton>
    T* Find(const char* name)
    {
        T* w = win->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    void Press(const char* name) { Find(name)->click(); }
    // A plain text edit takes its mouse input on its viewport, so the double click is sent there
    // at point (5, 5).
    void DoubleClickPane()
    {
        QWidget* vp = win->msg->viewport();
        QMouseEvent ev(QEvent::MouseButtonDblClick, QPointF(5, 5), vp->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &ev);
    }
    std::vector<std::string> Pane() const { return win->msg->Lines(); }
    std::string Ini() const { return ReadNative(app.Native("tool/kq2012.ini")); }
    // Returns the last n entries, or the whole vector when it is shorter; with 7 entries and n = 5
    // it returns entries 2 to 6.
    static std::vector<std::string> Tail(const std::vector<std::string>& v, size_t n)
    {
        return std::vector<std::string>(v.size() > n ? v.end() - static_cast<long>(n) : v.begin(), v.end());
    }

    TempProgramFolder app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> shell, asked, errors;
    bool answer = false;
    // Set by a test to act in the middle of a press; consumed by the message-pump hook.
    std::function<void()> duringPress;
};

TEST_F(WindowTest, FirstStartWithoutSettingsThenSave)
{
    Open();
    EXPECT_EQ(mwin, win.get());
    EXPECT_EQ(SysEnv.AppDir, app.Win());
    EXPECT_EQ(win->windowTitle(), Q8(kMainTitleUtf8));
    EXPECT_EQ(win->msg->LineCount(), 0);
    for (const char* e : {"txtNam", "txtCNam", "txtsubNam", "txtVer", "txtAutor", "txtCAutor", "txtUrl"})
        EXPECT_EQ(Edit(e)->text(), QString()) << e;
    EXPECT_FALSE(ExistsNative(app.Native("tool/kq2012.ini")));

    Press("btnSav");
    EXPECT_EQ(Ini(), kNilIni);
    // Every press that finishes appends a blank line and "ok" after its stage.
    EXPECT_EQ(Pane(), (std::vector<std::string>{"", "ok"}));
    EXPECT_TRUE(shell.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(errors.empty());
}

// NAM matches nam regardless of case, and a stored nil shows as an empty edit.
TEST_F(WindowTest, ShowsStoredValuesAndStoresEditsTrimmed)
{
    WriteNative(app.Native("tool/kq2012.ini"), "cnam=" + U8("墨岚宋体") + "\r\nNAM=KqSong\r\nurl=nil\r\nq_size=80\r\n");
    Open();
    EXPECT_EQ(Edit("txtCNam")->text(), Q8("墨岚宋体"));
    EXPECT_EQ(Edit("txtNam")->text(), Q8("KqSong"));
    EXPECT_EQ(Edit("txtUrl")->text(), QString());

    Edit("txtNam")->setText(Q8("  Kq Song \t"));
    Edit("txtUrl")->setText(Q8(" example.org "));
    Edit("txtCAutor")->setText(Q8(" 墨岚科技 "));
    Press("btnSav");
    // The keys already in the file keep their order and take lower-case names, q_size is kept, the
    // missing keys are appended in order, and the edits are trimmed.
    const std::string saved = "cnam=" + U8("墨岚宋体") + "\r\nnam=Kq Song\r\nurl=example.org\r\nq_size=80\r\n" +
                              "subNam=nil\r\nver=nil\r\nautor=nil\r\ncautor=" + U8("墨岚科技") + "\r\n\r\n";
    EXPECT_EQ(Ini(), saved);

    // Typed but not pressed: lost when the window closes.
    Edit("txtVer")->setText(Q8("2.0"));
    // Reopening drops the typed version, because only a press stores the edits.
    Open();
    EXPECT_EQ(Ini(), saved);
    EXPECT_EQ(Edit("txtNam")->text(), Q8("Kq Song"));
    EXPECT_EQ(Edit("txtCAutor")->text(), Q8("墨岚科技"));
    EXPECT_EQ(Edit("txtVer")->text(), QString());
}

TEST_F(WindowTest, DoubleClickOnPaneClearsThenRunsTheTail)
{
    Open();
    LogToMemo("one\r\ntwo", -1, *win->msg);
    DoubleClickPane();
    // The two logged lines are cleared before the tail adds its blank line and "ok"; the tail also
    // saves, which creates the settings file.
    EXPECT_EQ(Pane(), (std::vector<std::string>{"", "ok"}));
    EXPECT_EQ(Ini(), kNilIni);
}

TEST_F(WindowTest, NamesDifferingInLetterCaseRunOnlyTheTail)
{
    Open();
    LogToMemo("keep", -1, *win->msg);
    // Each name differs from a real control only in letter case, or is empty; each of the 5 calls
    // runs only the tail, which adds 2 lines, so "keep" plus 10 lines gives 11.
    for (const char* name : {"Msg", "BTNCALC", "btnbmp", "btnKq", ""}) {
        QObject other;
        other.setObjectName(QString::fromLatin1(name));
        win->btnClick(&other);
    }
    EXPECT_EQ(Pane().front(), "keep");
    EXPECT_EQ(Pane().size(), 11u);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(shell.empty());
    EXPECT_EQ(Ini(), kNilIni);
}

// The launch buttons start only batch programs that may run.
void InstallStubBatches(const TempDir& app)
{
    // Both batch files become minimal shell scripts with mode 0755, which the launch check
    // accepts.
    for (const char* name : {"tool/bmp2eps.bat", "tool/ttbrenfo.bat"}) {
        WriteNative(app.Native(name), "#!/bin/sh\n");
        ::chmod(app.Native(name).c_str(), 0755);
    }
}

TEST_F(WindowTest, LaunchButtonsHandTheirTargetsToTheShell)
{
    InstallStubBatches(app);
    Open();
    // app.Win() is the folder in backslash form, and the expected targets are built from it; 5 is
    // the show value passed with each launch.
    const std::string dir = app.Win();
    const struct {
        const char* button;
        std::vector<std::string> launched;
    } cases[] = {
        {"btnEps", {dir + "tool\\bmp2eps.bat||5"}},
        {"btnTtf", {dir + "tool\\ttbrenfo.bat||5", dir + "data\\kq||5"}},
        {"btnKQ", {std::string(kMakerPage) + "||5"}},
        {"btnSav", {}},
    };
    for (const auto& c : cases) {
        shell.clear();
        win->msg->Clear();
        Press(c.button);
        EXPECT_EQ(shell, c.launched) << c.button;
        EXPECT_EQ(Pane(), (std::vector<std::string>{"", "ok"})) << c.button;
    }
    // The link button's expected target is the constant as it stands, not joined to the folder.
    EXPECT_NE(std::string(kMakerPage).find(':'), std::string::npos);
}

// A No answer deletes nothing and launches nothing; the tail still saves the settings and logs
// "ok".
TEST_F(WindowTest, PictureButtonAnsweredNoChangesNothing)
{
    WriteNative(app.Native("pic/a.bmp"), "old picture");
    Open();
    answer = false;
    Press("btnBmp");
    EXPECT_EQ(asked, std::vector<std::string>{U8("删除所有字模图片？ ")});
    EXPECT_EQ(ReadNative(app.Native("pic/a.bmp")), "old picture");
    EXPECT_TRUE(shell.empty());
    EXPECT_EQ(Pane(), (std::vector<std::string>{"", "ok"}));
    EXPECT_EQ(Ini(), kNilIni);
}

TEST_F(WindowTest, PictureButtonAnsweredYesRedrawsThePictureFolder)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"),
                "1=a,uni4E00,uni4E00," + U8("一") + "\r\n2=b,space,,<nil>\r\n3=c,uni4E8C,uni4E8C," + U8("二") + "\r\n");
    WriteNative(app.Native("tool/kq2012.ini"), "q_x0=20\r\nq_y0=20\r\nq_size=100\r\n");
    WriteNative(app.Native("pic/stale.bmp"), "old picture");
    WriteNative(app.Native("pic/uni4E00.bmp"), "old picture");
    Open();
    answer = true;
    Press("btnBmp");
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(asked.size(), 1u);

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(app.Native("pic")))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"uni4E00.bmp", "uni4E8C.bmp"}));
    EXPECT_NE(ReadNative(app.Native("pic/uni4E00.bmp")), "old picture");
    EXPECT_EQ(shell, std::vector<std::string>{app.Win() + "pic||5"});
    // The frame check stored q_x9, so it ran after the pictures were drawn.
    EXPECT_NE(GetSysSetting("q_x9"), "");   // the frame check ran after drawing
    EXPECT_EQ(Pane().back(), "ok");
}

// With no pictures the bounds keep their start values (x1 and y1 at 999, x9 and y9 at 0), and the
// stored q_vy9 is 0.
TEST_F(WindowTest, FrameButtonLogsBothSummariesBeforeOk)
{
    Open();
    Press("btnCalc");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Tail(Pane(), 5), (std::vector<std::string>{"", "pic x1:999,y1:999;x9:0,y9:0",
                                                          "vec x1:999,y1:999;x9:0,y9:0", "", "ok"}));
    EXPECT_NE(Ini().find("q_vy9=0\r\n"), std::string::npos);
}

// The document lands in the program folder's data folder whatever the
// current directory, and the folder opens after it.
TEST_F(WindowTest, TtxButtonWritesTheDocumentThenOpensTheDataFolder)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=x,uni0041,uni0041,<nil>\r\n");
    WriteNative(app.Native("tool/kq2012gtbl.dat"), "<name><namerecord><q_nam></namerecord></name>\r\n");
    Open();
    // A name typed just before the press is in the document of this press.
    Edit("txtNam")->setText(Q8(" Typed Name "));
    Press("btnTtx");
    EXPECT_TRUE(errors.empty());
    EXPECT_NE(ReadNative(app.Native("data/kq2012.ttx")).find("<namerecord>Typed Name</namerecord>"), std::string::npos);
    // The typed name is trimmed and stored before the stage runs, and it replaces <q_nam> in the
    // document.
    EXPECT_EQ(Ini().substr(0, 16), "nam=Typed Name\r\n");
    EXPECT_EQ(shell, std::vector<std::string>{app.Win() + "data||5"});
    // The path in the pane is relative to the program folder.
    EXPECT_EQ(Pane(), (std::vector<std::string>{"init data...", "", "write data...", "data\\kq2012.ttx", "", "ok"}));
    EXPECT_NE(ReadNative(app.Native("data/kq2012.ttx")).find("<GlyphID id=\"1\" name=\"uni0041\"/>"),
              std::string::npos);
}

// Each case spoils one thing after the window opens, checks that the failing press left the
// settings file as iniAfter and re-enabled its button, then mends the fault and saves again.
TEST_F(WindowTest, FailingPressShowsTheErrorSkipsTheTailAndLeavesTheWindowUsable)
{
    const struct {
        const char* what;
        const char* button;
        std::string iniAfter;
        std::function<void(TempProgramFolder&)> spoil, mend;
    } cases[] = {
        {"unreadable picture", "btnCalc", "nam=Old\r\n",
         [](TempProgramFolder& a) { WriteNative(a.Native("pic/bad.bmp"), "not a picture"); },
         [](TempProgramFolder& a) { std::filesystem::remove(a.Native("pic/bad.bmp")); }},
        {"settings file cannot be written", "btnSav", "",
         [](TempProgramFolder& a) { std::filesystem::remove_all(a.Native("tool")); },
         [](TempProgramFolder& a) { MakeDirNative(a.Native("tool")); }},
    };
    for (const auto& c : cases) {
        // Each case has its own program folder, and the window is pointed at it through the
        // executable name.
        TempProgramFolder folder;
        SetExeFileNameWin(folder.Win() + "brenfo2012");
        WriteNative(folder.Native("tool/kq2012.ini"), "nam=Old\r\n");
        Open();
        errors.clear();
        Edit("txtNam")->setText(Q8("New"));
        c.spoil(folder);

        Press(c.button);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_FALSE(errors[0].empty()) << c.what;
        EXPECT_TRUE(Pane().empty() || Pane().back() != "ok") << c.what;
        EXPECT_EQ(ReadNative(folder.Native("tool/kq2012.ini")), c.iniAfter) << c.what;
        EXPECT_TRUE(Find(c.button)->isEnabled()) << c.what;

        c.mend(folder);
        Press("btnSav");
        EXPECT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(Pane().back(), "ok") << c.what;
        // After the mend the save writes the new name first, and the appended cnam line starts
        // right after it.
        EXPECT_EQ(ReadNative(folder.Native("tool/kq2012.ini")).substr(0, 10), "nam=New\r\nc") << c.what;
        // The window goes before the case's folder is removed, and the next window again finds a
        // settings store.
        win.reset();
        if (!SysSettings)
            SysSettings = new TStringList;
    }
}

// Presses made while btnEps waits are dropped: the save button is disabled at that point, no
// second launch happens, and only one tail runs.
TEST_F(WindowTest, PressDuringARunningPressIsIgnored)
{
    InstallStubBatches(app);
    Open();
    LogToMemo("keep", -1, *win->msg);
    bool savEnabledDuring = true;
    // Runs at the first message pump inside the press (the launch pause).
    duringPress = [&] {
        savEnabledDuring = Find("btnSav")->isEnabled();
        Press("btnSav");
        Press("btnKQ");
        DoubleClickPane();   // not a button: reaches the handler, which turns it away
    };
    Press("btnEps");
    EXPECT_FALSE(savEnabledDuring);
    EXPECT_EQ(shell, std::vector<std::string>{app.Win() + "tool\\bmp2eps.bat||5"});
    // A second tail would have added another blank line and "ok".
    EXPECT_EQ(Pane(), (std::vector<std::string>{"keep", "", "ok"}));
    for (const char* b : {"btnEps", "btnSav", "btnKQ", "btnCalc", "btnBmp", "btnTtf", "btnTtx"})
        EXPECT_TRUE(Find(b)->isEnabled()) << b;
}

TEST_F(WindowTest, FormHoldsEveryControlWithItsText)
{
    Open();
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {
        {"btnEps", "【步骤1】bmp->eps\n位图字模描边，矢量化"},
        {"btnTtx", "【步骤2】eps->ttx\n glyf数据转换"},
        {"btnTtf", "【步骤3】ttx->ttf\n合成 tttf 字库"},
        {"btnCalc", "检测字模框架尺寸\n(含eps矢量化字模)"},
        {"btnSav", "保存字体属性参数"},
        {"btnBmp", "【预处理】ttf->bmp\n首次使用,请初始化\n字模图片文件"},
        {"btnTst", "tst"},
    };
    for (const auto& b : buttons)
        EXPECT_EQ(Find(b.name)->text(), Q8(b.text)) << b.name;
    const struct {
        const char* edit;
        const char* label;
    } rows[] = {{"txtCNam", "字体名称(中)"}, {"txtNam", "字体名称(英)"}, {"txtsubNam", "子集名称"},
                {"txtVer", "版本号"},        {"txtCAutor", "开发商(中)"},  {"txtAutor", "开发商(英)"},
                {"txtUrl", "网站链接"}};
    for (const auto& r : rows) {
        QLineEdit* e = Edit(r.edit);
        // Each edit sits in its own parent widget, and that parent has exactly one label: its
        // caption.
        const auto labels = e->parentWidget()->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1) << r.edit;
        EXPECT_EQ(labels[0]->text(), Q8(r.label)) << r.edit;
        EXPECT_EQ(e->size(), QSize(333, 17)) << r.edit;
    }
    for (const char* g : {"AdvGroupBox18", "AdvGroupBox3", "AdvGroupBox1", "AdvGroupBox5", "AdvGroupBox12", "AdvGroupBox8",
                          "AdvGroupBox11", "AdvGroupBox16", "AdvGroupBox7", "AdvGroupBox17", "AdvGroupBox15",
                          "AdvGroupBox6", "AdvGroupBox10"})
        Find<QGroupBox>(g);
    EXPECT_EQ(Find<QGroupBox>("AdvGroupBox5")->title(), Q8("字体属性参数"));
    EXPECT_TRUE(win->msg->isReadOnly());
    EXPECT_EQ(win->msg->lineWrapMode(), QPlainTextEdit::NoWrap);

    // The window is shown and events are processed so that sizes and positions are the laid-out
    // ones.
    win->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(win->size(), QSize(692, 373));
    EXPECT_TRUE(Find("btnTst")->isHidden());
    EXPECT_EQ(Find<QGroupBox>("AdvGroupBox18")->width(), 235);
    // Stage buttons from the top, the others from the bottom; the pane
    // between the naming group and the link button.
    auto y = [&](const char* n) { return Find<QWidget>(n)->y(); };
    EXPECT_LT(y("btnEps"), y("btnTtx"));
    EXPECT_LT(y("btnTtx"), y("btnTtf"));
    EXPECT_LT(y("btnTtf"), y("btnCalc"));
    EXPECT_LT(y("btnCalc"), y("btnSav"));
    EXPECT_LT(y("btnSav"), y("btnBmp"));
    EXPECT_LT(y("AdvGroupBox5"), y("msg"));
    EXPECT_LT(y("msg"), y("btnKQ"));
    EXPECT_EQ(Find("btnBmp")->height(), 73);
}

// As root, file modes keep out only other users: the window is made as
// "nobody" so that an unreadable file is unreadable to it.
class AsOtherUser {
public:
    // Acts only when the process runs as root; active_ records whether the switch to uid 65534
    // worked, so the destructor switches back only after a switch that took place.
    AsOtherUser()
    {
        if (::geteuid() == 0)
            active_ = ::seteuid(65534) == 0;
    }
    ~AsOtherUser()
    {
        if (active_)
            (void)::seteuid(0);
    }

private:
    bool active_ = false;
};

TEST_F(WindowTest, UnreadableSettingsFileIsNeverWrittenOver)
{
    // The folder mode 0755 lets another user reach the file, while mode 0 on the file keeps that
    // user from reading it.
    const std::string ini = app.Native("tool/kq2012.ini");
    const std::string kept = "nam=Kept\r\nq_size=100\r\nq_x0=3\r\n";
    WriteNative(ini, kept);
    ::chmod(app.Path().c_str(), 0755);
    ::chmod(ini.c_str(), 0);
    {
        // Only the window's construction runs as the other user; leaving the block restores the
        // user before the file is checked below.
        AsOtherUser nobody;
        Open();
    }
    ASSERT_EQ(errors.size(), 1u);   // the start-up's box
    EXPECT_NE(errors[0].find(ini), std::string::npos) << errors[0];
    EXPECT_EQ(win->windowTitle(), Q8(kMainTitleUtf8));

    // Every save refuses, naming the file; the window takes the next press.
    for (const char* b : {"btnSav", "btnCalc", "btnSav"}) {
        errors.clear();
        Edit("txtNam")->setText(Q8("Lost"));
        Press(b);
        ASSERT_EQ(errors.size(), 1u) << b;
        EXPECT_NE(errors[0].find("\"" + ini + "\""), std::string::npos) << errors[0];
        EXPECT_TRUE(Find(b)->isEnabled()) << b;
    }
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The mode bits are still 0, and the content checked below is still kept.
    EXPECT_EQ(st.st_mode & 07777, 0u);
    // Readable again first: the test may run as the file's owner.
    ::chmod(ini.c_str(), 0644);
    EXPECT_EQ(Ini(), kept);

    // A later start that reads the file saves again.
    errors.clear();
    Open();
    EXPECT_EQ(Edit("txtNam")->text(), Q8("Kept"));
    Press("btnSav");
    EXPECT_TRUE(errors.empty());
    EXPECT_NE(Ini().find("q_size=100\r\nq_x0=3\r\n"), std::string::npos) << Ini();
}

// Neither a missing table nor one without glyph lines may delete a picture; the error box names
// the table path in quotes.
TEST_F(WindowTest, PictureButtonWithoutGlyphLinesDeletesNothing)
{
    const struct {
        const char* what;
        const char* table;   // nullptr: no file
    } cases[] = {{"missing table", nullptr}, {"table of blank lines", "\r\n   \r\n*\r\n\r\n"}};
    for (const auto& c : cases) {
        TempProgramFolder folder;
        SetExeFileNameWin(folder.Win() + "brenfo2012");
        if (c.table)
            WriteNative(folder.Native("tool/kq2012gdat.dat"), c.table);
        WriteNative(folder.Native("pic/a.bmp"), "old picture");
        Open();
        errors.clear();
        shell.clear();
        answer = true;
        Press("btnBmp");
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].find("\"" + folder.Native("tool/kq2012gdat.dat") + "\""), std::string::npos) << errors[0];
        EXPECT_EQ(ReadNative(folder.Native("pic/a.bmp")), "old picture") << c.what;
        EXPECT_TRUE(shell.empty()) << c.what;
        EXPECT_TRUE(Pane().empty() || Pane().back() != "ok") << c.what;
        win.reset();
        if (!SysSettings)
            SysSettings = new TStringList;
    }
}

// A setting the picture stage cannot read stops the press before anything
// is deleted, naming the file and the key.
TEST_F(WindowTest, PictureButtonChecksItsSettingsBeforeDeleting)
{
    // Each bad line comes before a valid line for the same key, so the refusal shows that the
    // first occurrence is the one read; 3000000000 lies beyond a 32-bit int, and 1.5 is not an
    // integer.
    for (const char* bad : {"q_y0=3000000000", "q_x0=1.5", "q_size=-3000000000"}) {
        TempProgramFolder folder;
        SetExeFileNameWin(folder.Win() + "brenfo2012");
        WriteNative(folder.Native("tool/kq2012gdat.dat"), "1=a,uni4E00,uni4E00," + U8("一") + "\r\n");
        WriteNative(folder.Native("tool/kq2012.ini"), std::string(bad) + "\r\nq_x0=0\r\nq_y0=-4\r\nq_size=192\r\n");
        WriteNative(folder.Native("pic/a.bmp"), "old picture");
        WriteNative(folder.Native("pic/a.eps"), "old outline");
        Open();
        errors.clear();
        shell.clear();
        answer = true;
        Press("btnBmp");
        // The key is the text before '='; for example, "q_y0=3000000000" gives "q_y0".
        const std::string key(bad, std::string(bad).find('='));
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_NE(errors[0].find("\"" + folder.Native("tool/kq2012.ini") + "\", " + key + ": '"), std::string::npos)
            << errors[0];
        EXPECT_NE(errors[0].find("no picture was deleted"), std::string::npos) << errors[0];
        EXPECT_EQ(ReadNative(folder.Native("pic/a.bmp")), "old picture") << bad;
        EXPECT_EQ(ReadNative(folder.Native("pic/a.eps")), "old outline") << bad;
        EXPECT_TRUE(shell.empty()) << bad;
        win.reset();
        if (!SysSettings)
            SysSettings = new TStringList;
    }
}

// With the shipped settings the font's em fills the picture: nothing is cut
// off, and the one character the font lacks (U+FFE3) gets no picture and
// one line in the pane.
TEST_F(WindowTest, PictureButtonNamesWhatTheFontLacksInOneLine)
{
    // .notdef has <nil> as its character, so it gets no picture; U+FFE3 is the glyph whose
    // character the font lacks.
    WriteNative(app.Native("tool/kq2012gdat.dat"),
                U8("0000=0000,.notdef,,<nil>\r\n0001=0020,uni0020,uni0020,\r\n0002=3002,uni3002,uni3002,。\r\n"
                   "0003=FFE3,uniFFE3,uniFFE3,￣\r\n0004=4E00,uni4E00,uni4E00,一\r\n0005=3000,uni3000,uni3000,　\r\n"));
    WriteNative(app.Native("tool/kq2012.ini"), "q_x0=0\r\nq_y0=-4\r\nq_size=192\r\n");
    Open();
    answer = true;
    Press("btnBmp");
    ASSERT_TRUE(errors.empty()) << errors.front();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(app.Native("pic")))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // Four pictures come from six lines: .notdef is skipped and uniFFE3 is left out.
    EXPECT_EQ(files, (std::vector<std::string>{"uni0020.bmp", "uni3000.bmp", "uni3002.bmp", "uni4E00.bmp"}));
    const std::vector<std::string> pane = Pane();
    EXPECT_EQ(std::count(pane.begin(), pane.end(), "glyphs whose characters the font lacks, not drawn: 1 (uniFFE3)"), 1);
    for (const std::string& l : pane)
        EXPECT_EQ(l.find("cut off"), std::string::npos) << l;
    EXPECT_EQ(pane.back(), "ok");
}

// A glyph table saved as UTF-8 with the byte-order mark draws the same
// pictures as the table in GBK; one that holds a character GBK cannot hold
// is refused before anything is deleted.
TEST_F(WindowTest, PictureButtonReadsAUtf8TableOrRefusesIt)
{
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string table;
        const char* refusal;   // nullptr: drawn
    } cases[] = {
        {"GBK", U8("1=4E2D,uni4E2D,uni4E2D,中\r\n2=6587,uni6587,uni6587,文\r\n"), nullptr},
        {"UTF-8", mark + "1=4E2D,uni4E2D,uni4E2D,中\r\n2=6587,uni6587,uni6587,文\r\n", nullptr},
        {"UTF-8 beyond GBK", mark + "1=4E2D,uni4E2D,uni4E2D,中\r\n2=0,u20000,u20000,\xF0\xA0\x80\x80\r\n",
         "line 2 holds U+20000"},
    };
    // The first drawn picture becomes the reference, and the second drawn picture must match it
    // byte for byte.
    std::string gbkPicture;
    for (const auto& c : cases) {
        TempProgramFolder folder;
        SetExeFileNameWin(folder.Win() + "brenfo2012");
        WriteNative(folder.Native("tool/kq2012gdat.dat"), c.table);
        WriteNative(folder.Native("tool/kq2012.ini"), "q_x0=0\r\nq_y0=-4\r\nq_size=192\r\n");
        WriteNative(folder.Native("pic/old.bmp"), "old picture");
        Open();
        errors.clear();
        answer = true;
        Press("btnBmp");
        if (c.refusal) {
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_NE(errors[0].find(c.refusal), std::string::npos) << errors[0];
            EXPECT_EQ(ReadNative(folder.Native("pic/old.bmp")), "old picture");
        } else {
            ASSERT_TRUE(errors.empty()) << errors.front();
            EXPECT_FALSE(ExistsNative(folder.Native("pic/old.bmp"))) << c.what;
            const std::string picture = ReadNative(folder.Native("pic/uni4E2D.bmp"));
            ASSERT_FALSE(picture.empty()) << c.what;
            if (gbkPicture.empty())
                gbkPicture = picture;
            EXPECT_TRUE(picture == gbkPicture) << c.what;
            EXPECT_EQ(Pane().back(), "ok");
        }
        win.reset();
        if (!SysSettings)
            SysSettings = new TStringList;
    }
}

// Settings saved as UTF-8 with the mark show their Chinese values as they
// are, and the save writes them back in GBK.
TEST_F(WindowTest, SettingsSavedAsUtf8ShowTheirChineseValues)
{
    // The UTF-8 mark is followed by raw UTF-8 bytes; the check below requires the saved file to
    // start with the cnam and nam lines, with no mark in front.
    WriteNative(app.Native("tool/kq2012.ini"), "\xEF\xBB\xBF" "cnam=墨岚宋体\r\nnam=KQ\r\n");
    Open();
    EXPECT_EQ(Edit("txtCNam")->text(), Q8("墨岚宋体"));
    Press("btnSav");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Ini().rfind("cnam=" + U8("墨岚宋体") + "\r\nnam=KQ\r\n", 0), 0u) << Ini();
}

// Each glow button shows a picture left of its caption: the desktop theme's
// icon where the theme has one, else one of Qt's own.
TEST_F(WindowTest, GlowButtonsShowAPictureLeftOfTheCaption)
{
    // A temporary icon theme whose only icon is a red 16x16 document-save, so btnSav's theme icon
    // can be told apart from Qt's own icons.
    TempDir themes;
    MakeDirNative(themes.Native("kqtest/16x16/actions"));
    WriteNative(themes.Native("kqtest/index.theme"),
                "[Icon Theme]\nName=kqtest\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(themes.Native("kqtest/16x16/actions/document-save.png"))));
    // Theme icons are looked up when drawn: the theme stays until the end.
    struct ThemeScope {
        QStringList paths = QIcon::themeSearchPaths();
        QString name = QIcon::themeName();
        ~ThemeScope()
        {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(name);
        }
    } restore;
    QIcon::setThemeSearchPaths({QString::fromStdString(themes.Path())});
    QIcon::setThemeName(QStringLiteral("kqtest"));
    Open();

    for (const char* b : {"btnEps", "btnTtx", "btnTtf", "btnCalc", "btnSav", "btnBmp", "btnKQ"})
        EXPECT_FALSE(Find(b)->icon().isNull()) << b;
    EXPECT_EQ(Find("btnSav")->icon().name(), QStringLiteral("document-save"));
    EXPECT_TRUE(Find("btnEps")->icon().name().isEmpty());   // not in the theme: Qt's own

    // Drawn, the red picture lies wholly left of the caption's dark text.
    win->show();
    QCoreApplication::processEvents();
    const QImage shot = Find("btnSav")->grab().toImage();
    int redRight = -1, textLeft = shot.width();
    // Finds the rightmost strongly red pixel and the leftmost dark pixel; the lighter button face
    // counts as neither.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor p = shot.pixelColor(x, y);
            if (p.red() > 200 && p.green() < 60 && p.blue() < 60)
                redRight = std::max(redRight, x);
            else if (p.red() < 80 && p.green() < 80 && p.blue() < 80)
                textLeft = std::min(textLeft, x);
        }
    ASSERT_GE(redRight, 0);
    ASSERT_LT(textLeft, shot.width());
    EXPECT_LT(redRight, textLeft);
}

// A naming value with characters that GBK cannot hold would reach the
// settings and the font as "?": the press is refused before any stage runs,
// the box names each such field by its label and the characters by their
// codes, and nothing of the naming values is stored.
TEST_F(WindowTest, NamesThatGbkCannotHoldAreRefusedBeforeTheStages)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=x,uni0041,uni0041,A\r\n");
    WriteNative(app.Native("tool/kq2012gtbl.dat"), "<name><namerecord><q_nam></namerecord></name>\r\n");
    const std::string before = "nam=Old\r\ncnam=" + U8("旧名") + "\r\nq_size=80\r\n";
    WriteNative(app.Native("tool/kq2012.ini"), before);
    Open();
    const struct {
        const char* edit;
        const char* label;
        const char* typed;
        const char* codes;
    } fields[] = {
        {"txtNam", "字体名称(英)", "Café Ünïcode 😀", "U+00DC U+00EF U+1F600."},
        {"txtCNam", "字体名称(中)", "墨岚\u00A0宋体", "U+00A0."},
        {"txtsubNam", "子集名称", "Ω Regular ẞ", "U+1E9E."},
        {"txtVer", "版本号", "1.0 – 2 ✓", "U+2713."},
        {"txtAutor", "开发商(英)", "Zoë", "U+00EB."},
        {"txtCAutor", "开发商(中)", "𠀀科技𠀀", "U+20000."},
        {"txtUrl", "网站链接", "example.org/ñ", "U+00F1."},
    };
    for (const auto& f : fields)
        Edit(f.edit)->setText(Q8(f.typed));
    Press("btnTtx");
    ASSERT_EQ(errors.size(), 1u);
    for (const auto& f : fields)
        EXPECT_NE(errors[0].find("\"" + U8(f.label) + "\" holds characters that the GBK code page cannot hold: " +
                                 f.codes),
                  std::string::npos)
            << f.edit << ": " << AnsiToUtf8(errors[0]);
    EXPECT_EQ(errors[0].find("U+00E9"), std::string::npos);   // é is in GBK
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), before);
    EXPECT_FALSE(ExistsNative(app.Native("data/kq2012.ttx")));
    EXPECT_TRUE(shell.empty());
    EXPECT_TRUE(Pane().empty() || Pane().back() != "ok");
    EXPECT_EQ(Edit("txtNam")->text(), Q8("Café Ünïcode 😀"));   // left for the user to mend

    // One field still wrong: the others, right now, are not stored either.
    for (const auto& f : fields)
        Edit(f.edit)->setText(QString());
    Edit("txtNam")->setText(Q8("Ü"));
    Edit("txtVer")->setText(Q8("2.0"));
    Press("btnSav");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), before);

    // What GBK holds, é and ü among it, goes through unchanged.
    Edit("txtNam")->setText(Q8("Café Lü"));
    Press("btnTtx");
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(Ini().find("nam=" + U8("Café Lü") + "\r\n"), 0u);
    // In the document, é and ü are written as the numeric character references 233 and 252.
    EXPECT_NE(ReadNative(app.Native("data/kq2012.ttx")).find("<namerecord>Caf&#233; L&#252;</namerecord>"),
              std::string::npos);
    EXPECT_EQ(Pane().back(), "ok");
}

// Typed while a stage runs and refused at the press's end: the settings
// that the stage stored are still saved, the naming value is not.
TEST_F(WindowTest, NameRefusedAtThePressEndKeepsTheStageSettings)
{
    WriteNative(app.Native("tool/kq2012.ini"), "nam=Old\r\n");
    Open();
    // The name is typed at the first pump inside the frame press; the stage still stores q_vy9,
    // but the refused name leaves nam=Old, and there is no "ok".
    duringPress = [&] { Edit("txtNam")->setText(Q8("😀")); };
    Press("btnCalc");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("U+1F600"), std::string::npos) << AnsiToUtf8(errors[0]);
    EXPECT_EQ(Ini().substr(0, 9), "nam=Old\r\n");
    EXPECT_NE(Ini().find("q_vy9=0\r\n"), std::string::npos);
    EXPECT_NE(Pane().back(), "ok");
}

// Runs the built program with only the given environment; its exit status
// and everything it printed.
int RunProgram(const std::string& env, std::string& out)
{
    const std::string exe = std::string(KQ_APP_DIR) + "/brenfo2012";
    FILE* p = ::popen(("env -i " + env + " '" + exe + "' 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    return ::pclose(p);
}

// A display that is named but does not answer ends the program as no
// display does, instead of Qt's abort.
TEST(ProgramBlock, StopsWhenTheDisplayDoesNotAnswer)
{
    if (!ExistsNative(std::string(KQ_APP_DIR) + "/brenfo2012"))
        GTEST_SKIP() << "program not built";
    // Counts up to the first display number that has neither a socket file nor an entry in
    // /proc/net/unix.
    int n = 4789;
    // The trailing "\n" keeps X4789 from matching an X47890 line, while the abstract socket
    // "@/tmp/.X11-unix/X4789" still matches.
    while (ExistsNative("/tmp/.X11-unix/X" + std::to_string(n)) ||
           ReadNative("/proc/net/unix").find("/tmp/.X11-unix/X" + std::to_string(n) + "\n") != std::string::npos)
        ++n;
    std::string out;
    const int status = RunProgram("DISPLAY=:" + std::to_string(n), out);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    // Exactly one newline means that the program printed one line and nothing else.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// Started without any display, the program stops at once with one line.
TEST(ProgramBlock, StopsWithoutADisplay)
{
    if (!ExistsNative(std::string(KQ_APP_DIR) + "/brenfo2012"))
        GTEST_SKIP() << "program not built";
    std::string out;
    // An empty env leaves DISPLAY unset.
    const int status = RunProgram("", out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

} // namespace
