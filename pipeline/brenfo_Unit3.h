#pragma once
// The main window: one button per build stage, the naming values, the
// message pane, and the one handler that every press reaches.
#include <QWidget>
#include <memory>
#include <string>

class TMsgPane;
namespace Ui {
class Tmwin;
}

// The maker's web presence, kept here alone: the window title ends in the
// domain, and btnKQ opens the page (a full address, so that the shell
// launch takes it unchanged).
inline constexpr const char* kMainTitleUtf8 = "brenfo2012(bmp2ttf) 墨岚科技 example.org";
inline constexpr const char* kMakerPage = "https://example.org/brenfo2012";

// Set to anything but "" or "0", it shows the developer's hidden test button.
inline constexpr const char* kDevToolsVariable = "BRENFO_DEVTOOLS";
bool DevToolsSwitchOn();

class Tmwin : public QWidget {
    Q_OBJECT
public:
    // Sets the global mwin first, then builds the form and runs FormCreate,
    // so the start-up routines reach the window through the global.
    explicit Tmwin(QWidget* parent = nullptr);
    // Runs FormDestroy, then clears the global.
    ~Tmwin() override;

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    // The one handler of every button and of the pane's double click; the
    // work is picked by Sender's object name.
    void btnClick(QObject* Sender);

    // The message pane, which the stages write their progress to.
    TMsgPane* msg = nullptr;

private:
    friend void InitMainForm();
    friend void ShowTtfNames();
    friend void StoreTtfNames();
    friend void ShowSourceFont();
    friend void StoreSourceFont();

    void SetPressRunning(bool running);
    void RunPress(const std::string& Name);

    std::unique_ptr<Ui::Tmwin> ui;
    bool pressRunning_ = false;
};

extern Tmwin* mwin;

void InitMainForm();
void ShowTtfNames();
void StoreTtfNames();
// The source font and the picture side: shown from the settings, and the
// choice stored with the naming values on every press.
void ShowSourceFont();
void StoreSourceFont();
