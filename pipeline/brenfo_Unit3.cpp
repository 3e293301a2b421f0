#include "pipeline/brenfo_Unit3.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FontLookup.h"
#include "platform/SysUtils.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "toolkit/mq3sys.h"
#include "ui_brenfo_Unit3.h"

Tmwin* mwin = nullptr;

namespace {

std::string EditText(const QLineEdit* e) { return QToAnsi(e->text()); }
void SetEditText(QLineEdit* e, const std::string& ansi) { e->setText(AnsiToQ(ansi)); }

// Runs Work; an exception of any kind ends it and leaves its message in
// Failure (GBK), for the application's error box.
template <class F>
bool RunCatching(F&& Work, std::string& Failure)
{
    try {
        Work();
        return true;
    } catch (const Exception& e) {
        Failure = e.Message();
    } catch (const std::exception& e) {
        Failure = Utf8ToAnsi(e.what());
    } catch (...) {
        Failure = "Unknown error";
    }
    return false;
}

// Each glow button's picture, left of its caption: the desktop theme's icon
// for the task, else the closest of Qt's own.
void SetButtonIcons(QWidget& Form)
{
    const struct {
        const char* button;
        const char* themeIcon;
        QStyle::StandardPixmap fallback;
    } icons[] = {
        {"btnEps", "applications-graphics", QStyle::SP_FileDialogContentsView},
        {"btnTtx", "text-x-generic", QStyle::SP_FileDialogDetailedView},
        {"btnTtf", "font-x-generic", QStyle::SP_DialogApplyButton},
        {"btnCalc", "edit-find", QStyle::SP_FileDialogInfoView},
        {"btnSav", "document-save", QStyle::SP_DialogSaveButton},
        {"btnBmp", "insert-image", QStyle::SP_FileIcon},
        {"btnKQ", "internet-web-browser", QStyle::SP_DriveNetIcon},
        {"btnTst", "system-run", QStyle::SP_MediaPlay},
    };
    for (const auto& i : icons) {
        auto* b = Form.findChild<QPushButton*>(QString::fromLatin1(i.button));
        if (!b)
            continue;
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(i.themeIcon), Form.style()->standardIcon(i.fallback)));
        const int side = b->height() >= 45 ? 24 : 16;
        b->setIconSize(QSize(side, side));
    }
}

} // namespace

bool DevToolsSwitchOn()
{
    const char* v = std::getenv(kDevToolsVariable);
    return v && *v && std::string(v) != "0";
}

Tmwin::Tmwin(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Tmwin>())
{
    mwin = this;
    ui->setupUi(this);
    msg = ui->msg;
    MainWindowMemo = ui->msg;
    // The test button is for the developer alone, shown only on request.
    if (DevToolsSwitchOn()) {
        ui->btnTst->setVisible(true);
        ui->btnTst->raise();
    }
    setAttribute(Qt::WA_StyledBackground);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    SetButtonIcons(*this);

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
    if (MainWindowMemo == ui->msg)
        MainWindowMemo = nullptr;
    if (mwin == this)
        mwin = nullptr;
}

// As with the class library's creation handlers, a failure is shown and
// the window is still made.
void Tmwin::FormCreate(QObject*)
{
    std::string failure;
    if (!RunCatching(InitMainForm, failure))
        ShowExceptionBox(failure);
}

void Tmwin::FormDestroy(QObject*) { FreeSysLists(); }

void InitMainForm()
{
    InitSysEnv();
    SysEnv.IniFile = "tool\\kq2012.ini";
    // A file that is there but cannot be read: the store is not its
    // content, so it is never saved over the file; the window is still
    // made whole, and the failure shown once it is.
    std::exception_ptr unread;
    try {
        LoadSysSettings();
    } catch (...) {
        unread = std::current_exception();
    }
    mwin->ui->msg->Clear();
    ShowTtfNames();
    ShowSourceFont();
    mwin->setWindowTitle(AnsiToQ(U8(kMainTitleUtf8)));
    if (unread)
        std::rethrow_exception(unread);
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

namespace {

// What in a naming value would become a line break in the settings file:
// the line-break placeholder of the file writer, or a control character.
std::string SettingsLineBreakIn(const std::string& Value)
{
    if (PosCI("<q_scr>", Value) > 0)
        return "\"<q_scr>\" (the settings file's line-break mark)";
    for (const char c : Value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "a line break or another control character";
    return {};
}

} // namespace

// A character that GBK cannot hold would reach the settings and the font as
// "?": such a value is refused before anything of the naming values is
// stored, naming the field and the characters.
void StoreTtfNames()
{
    const Ui::Tmwin& u = *mwin->ui;
    const struct {
        const QLineEdit* edit;
        const QLabel* label;
        std::string TTtfNamRec::*field;
    } fields[] = {
        {u.txtNam, u.lblNam, &TTtfNamRec::nam},         {u.txtCNam, u.lblCNam, &TTtfNamRec::cnam},
        {u.txtsubNam, u.lblsubNam, &TTtfNamRec::subNam}, {u.txtVer, u.lblVer, &TTtfNamRec::ver},
        {u.txtAutor, u.lblAutor, &TTtfNamRec::autor},   {u.txtCAutor, u.lblCAutor, &TTtfNamRec::cautor},
        {u.txtUrl, u.lblUrl, &TTtfNamRec::url},
    };
    TTtfNamRec R;
    std::string refused;
    for (const auto& f : fields) {
        std::vector<char32_t> lost;
        for (const char32_t c : f.edit->text().toUcs4())
            if (!AnsiHolds(c) && std::find(lost.begin(), lost.end(), c) == lost.end())
                lost.push_back(c);
        const std::string label = QToAnsi(f.label->text());
        if (lost.empty()) {
            R.*f.field = Trim(EditText(f.edit));
            const std::string lineBreak = SettingsLineBreakIn(R.*f.field);
            if (!lineBreak.empty())
                refused += "The field \"" + label + "\" holds " + lineBreak +
                           ", which would end its line of the settings file and start another.\n";
            continue;
        }
        std::string codes;
        for (const char32_t c : lost)
            codes += (codes.empty() ? "U+" : " U+") + IntToHexZeroPad(static_cast<int>(c), 4);
        refused += "The field \"" + label + "\" holds characters that the GBK code page cannot hold: " +
                   codes + ".\n";
    }
    if (!refused.empty())
        throw EConvertError(refused + "No naming value was stored.");
    SaveTtfNames(R);
}

void ShowSourceFont()
{
    Ui::Tmwin& u = *mwin->ui;
    // The installed fonts that hold Chinese, the empty choice for "宋体".
    u.cmbFont->clear();
    u.cmbFont->addItem(QString());
    for (const std::string& family : FamiliesWithChar(0x4E00))
        u.cmbFont->addItem(QString::fromStdString(family));
    u.cmbFont->lineEdit()->setPlaceholderText(AnsiToQ(U8("宋体")));
    u.cmbFont->setCurrentText(AnsiToQ(Trim(GetSysSetting("q_font"))));

    u.cmbPic->clear();
    u.cmbPic->addItem(QStringLiteral("256"), kDefaultPictureSide);
    u.cmbPic->addItem(AnsiToQ("1024 " + U8("精细")), 1024);
    int side = kDefaultPictureSide;
    try {
        side = PictureSide();
    } catch (const EConvertError&) {
        // Shown as the default; the stages name the value when they read it.
    }
    if (u.cmbPic->findData(side) < 0)
        u.cmbPic->addItem(QString::number(side), side);
    u.cmbPic->setCurrentIndex(u.cmbPic->findData(side));
}

// Stored only where the choice differs from the settings, so that a press
// adds no key that the settings file did not hold.
void StoreSourceFont()
{
    const Ui::Tmwin& u = *mwin->ui;
    const QString font = u.cmbFont->currentText().trimmed();
    for (const char32_t c : font.toUcs4())
        if (!AnsiHolds(c))
            throw EConvertError("The field \"" + QToAnsi(u.lblFont->text()) +
                                "\" holds characters that the GBK code page cannot hold: U+" +
                                IntToHexZeroPad(static_cast<int>(c), 4) + ".\nThe source font was not stored.");
    if (QToAnsi(font) != Trim(GetSysSetting("q_font")))
        SetSysSetting("q_font", QToAnsi(font));
    const int side = u.cmbPic->currentData().toInt();
    std::string stored = Trim(GetSysSetting("q_pic"));
    if (side > 0 && stored != std::to_string(side) && !(stored.empty() && side == kDefaultPictureSide))
        SetSysSetting("q_pic", std::to_string(side));
}

void Tmwin::SetPressRunning(bool running)
{
    pressRunning_ = running;
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(!running);
}

// The press's work, picked by the control's name (exact, letter case
// included); the tests are independent, and every press ends in the tail.
void Tmwin::RunPress(const std::string& Name)
{
    const std::string AppDir = SysEnv.AppDir;
    TMemo& Memo = *ui->msg;
    // The stages read the naming values from the store: what was typed
    // goes in first, so that this press already uses it.
    StoreTtfNames();
    StoreSourceFont();

    if (Name == "msg")
        Memo.Clear();
    if (Name == "btnTst")
        RunSelfTest();
    if (Name == "btnKQ")
        ShellOpenFile(kMakerPage, "", 1);
    if (Name == "btnTtx") {
        WriteTtx("data\\kq2012.ttx", Memo);
        ShellOpenFolder(AppDir + "data", Memo);
    }
    if (Name == "btnTtf") {
        RequireRunnableBatch(AppDir + "tool\\ttbrenfo.bat");
        ShellOpenFile(AppDir + "tool\\ttbrenfo.bat", "", 1);
        ShellOpenFolder(AppDir + "data\\kq", Memo);
    }
    if (Name == "btnEps") {
        RequireRunnableBatch(AppDir + "tool\\bmp2eps.bat");
        ShellOpenFile(AppDir + "tool\\bmp2eps.bat", "", 1);
    }
    if (Name == "btnBmp") {
        if (ConfirmYes(DeletePicturesQuestion(AppDir + "pic"))) {
            RequireGlyphTable();
            RequireRenderSettings();
            DeleteGlyphPictures(AppDir + "pic", Memo);
            RenderGlyphPics(AppDir + "pic\\", SourceFontName(), Memo);
            ShellOpenFolder(AppDir + "pic", Memo);
        }
    }
    if (Name == "btnCalc") {
        const std::string P = CheckPicFrame(AppDir + "pic\\", Memo);
        const std::string V = CheckVecFrame(AppDir + "pic\\", Memo);
        LogToMemo("\r\n" + P + "\r\n" + V, -1, Memo);
    }

    // A value typed while the stages ran and refused now must not cost the
    // settings that the stages stored.
    std::exception_ptr refused;
    try {
        StoreTtfNames();
    } catch (const EConvertError&) {
        refused = std::current_exception();
    }
    SaveSysSettings();
    if (refused)
        std::rethrow_exception(refused);
    LogToMemo("\r\nok", -1, Memo);
}

void Tmwin::btnClick(QObject* Sender)
{
    // The log and the launch pause pump messages, so a press can arrive in
    // the middle of another; two runs would interleave their writes to the
    // same files and settings.
    if (pressRunning_)
        return;

    std::string failure;
    bool done = false;
    {
        // Held for the press and released on every way out; the buttons
        // show meanwhile that the window is busy.
        struct PressGuard {
            Tmwin& w;
            explicit PressGuard(Tmwin& win) : w(win) { w.SetPressRunning(true); }
            ~PressGuard() { w.SetPressRunning(false); }
        } guard(*this);
        done = RunCatching([&] { RunPress(Sender ? Sender->objectName().toStdString() : std::string()); }, failure);
    }
    // Shown once the press is over, so the window is usable behind the box.
    if (!done)
        ShowExceptionBox(failure);
}
