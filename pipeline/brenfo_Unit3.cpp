#include "pipeline/brenfo_Unit3.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "toolkit/mq3sys.h"
#include "ui_brenfo_Unit3.h"

Tmwin* mwin = nullptr;

namespace {

std::string EditText(const QLineEdit* e) { return QToAnsi(e->text()); }
void SetEditText(QLineEdit* e, const std::string& ansi) { e->setText(AnsiToQ(ansi)); }

} // namespace

Tmwin::Tmwin(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Tmwin>())
{
    mwin = this;
    ui->setupUi(this);
    msg = ui->msg;
    setAttribute(Qt::WA_StyledBackground);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    for (QPushButton* b : findChildren<QPushButton*>())
        connect(b, &QPushButton::clicked, this, [this, b] { btnClick(b); });
    connect(ui->msg, &TMsgPane::doubleClicked, this, [this] { btnClick(ui->msg); });

    // Opens centred on the desktop.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    FormCreate(this);
}

Tmwin::~Tmwin()
{
    FormDestroy(this);
    if (mwin == this)
        mwin = nullptr;
}

void Tmwin::FormCreate(QObject*) { InitMainForm(); }

void Tmwin::FormDestroy(QObject*) { FreeSysLists(); }

void InitMainForm()
{
    InitSysEnv();
    SysEnv.IniFile = "tool\\kq2012.ini";
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);
    mwin->ui->msg->Clear();
    ShowTtfNames();
    mwin->setWindowTitle(AnsiToQ(U8(kMainTitleUtf8)));
}

void ShowTtfNames()
{
    const TTtfNamRec R = ReadTtfNames();
    Ui::Tmwin& u = *mwin->ui;
    SetEditText(u.txtUrl, R.url);
    SetEditText(u.txtNam, R.nam);
    SetEditText(u.txtCNam, R.cnam);
    SetEditText(u.txtsubNam, R.subNam);
    SetEditText(u.txtVer, R.ver);
    SetEditText(u.txtAutor, R.autor);
    SetEditText(u.txtCAutor, R.cautor);
}

void StoreTtfNames()
{
    const Ui::Tmwin& u = *mwin->ui;
    TTtfNamRec R;
    R.nam = Trim(EditText(u.txtNam));
    R.cnam = Trim(EditText(u.txtCNam));
    R.subNam = Trim(EditText(u.txtsubNam));
    R.ver = Trim(EditText(u.txtVer));
    R.autor = Trim(EditText(u.txtAutor));
    R.cautor = Trim(EditText(u.txtCAutor));
    R.url = Trim(EditText(u.txtUrl));
    SaveTtfNames(R);
}

void Tmwin::SetPressRunning(bool running)
{
    pressRunning_ = running;
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(!running);
}

void Tmwin::btnClick(QObject* Sender)
{
    // The log and the launch pause pump messages, so a press can arrive in
    // the middle of another; two runs would interleave their writes to the
    // same files and settings.
    if (pressRunning_)
        return;

    std::string failure;
    bool failed = false;
    {
        // Held for the press and released on every way out; the buttons
        // show meanwhile that the window is busy.
        struct PressGuard {
            Tmwin& w;
            explicit PressGuard(Tmwin& win) : w(win) { w.SetPressRunning(true); }
            ~PressGuard() { w.SetPressRunning(false); }
        } guard(*this);
        try {
            const std::string Name = Sender ? Sender->objectName().toStdString() : std::string();
            const std::string AppDir = SysEnv.AppDir;
            TMemo& Memo = *ui->msg;

            if (Name == "msg")
                Memo.Clear();
            if (Name == "btnKQ")
                ShellOpenFile(kMakerPage, "", 1);
            if (Name == "btnTtf") {
                ShellOpenFile(AppDir + "tool\\ttbrenfo.bat", "", 1);
                ShellOpenFile(AppDir + "data\\kq", "", 1);
            }
            if (Name == "btnEps")
                ShellOpenFile(AppDir + "tool\\bmp2eps.bat", "", 1);
            if (Name == "btnBmp") {
                if (ConfirmYes(U8("删除所有字模图片？ "))) {
                    DeleteFilesByMask(AppDir + "pic");
                    RenderGlyphPics(AppDir + "pic\\", U8("宋体"), Memo);
                    ShellOpenFile(AppDir + "pic", "", 1);
                }
            }
            if (Name == "btnCalc") {
                const std::string P = CheckPicFrame(AppDir + "pic\\", Memo);
                const std::string V = CheckVecFrame(AppDir + "pic\\", Memo);
                LogToMemo("\r\n" + P + "\r\n" + V, -1, Memo);
            }

            StoreTtfNames();
            SaveSysSettings();
            LogToMemo("\r\nok", -1, Memo);
        } catch (const Exception& e) {
            failed = true;
            failure = e.Message();
        } catch (const std::exception& e) {
            failed = true;
            failure = Utf8ToAnsi(e.what());
        } catch (...) {
            failed = true;
            failure = "Unknown error";
        }
    }
    // Shown once the press is over, so the window is usable behind the box.
    if (failed)
        ShowExceptionBox(failure);
}
