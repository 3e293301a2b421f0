/*
 * Binds the toolkit's forms layer to Qt. BeginDisplayGuard must run before Qt starts and
 * EndDisplayGuard after: in between, Qt's log messages are held, and a fatal one prints the given
 * line and ends the process. The hook installers route message pumping and yes/no questions to Qt,
 * and RemoveQtFormsHooks undoes them. ShowExceptionBox shows a critical box unless a test hook
 * takes the message.
 */
#include "platform/qt/QtForms.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Forms.h"

namespace {
std::function<void(const std::string&)>& ExceptionHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

bool EnvSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

QString BoxTitle() { return QApplication::applicationName(); }

struct DisplayGuard {
    // The pointer is kept, not copied, so the caller's text must stay valid until EndDisplayGuard.
    const char* line = nullptr;
    QtMessageHandler previous = nullptr;
    std::vector<std::pair<QtMsgType, QString>> held;
};
DisplayGuard& Guard()
{
    static DisplayGuard g;
    return g;
}

void GuardHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(Guard().line, stderr);
        std::fflush(stderr);
        // _Exit skips atexit handlers and static destructors.
        std::_Exit(1);   // Qt is half started: nothing to tidy, nothing to save
    }
    (void)ctx;
    // Non-fatal messages are kept in order of arrival, to be replayed by EndDisplayGuard.
    Guard().held.emplace_back(type, text);
}
} // namespace

void BeginDisplayGuard(const char* Line)
{
    Guard().line = Line;
    Guard().held.clear();
    Guard().previous = qInstallMessageHandler(GuardHandler);
}

void EndDisplayGuard()
{
    // The previous handler goes back first, so that the replayed messages reach it through
    // qt_message_output.
    qInstallMessageHandler(Guard().previous);
    for (const auto& [type, text] : Guard().held)
        qt_message_output(type, QMessageLogContext(), text);
    Guard().held.clear();
}

QString AnsiToQ(const std::string& ansi) { return QString::fromStdString(AnsiToUtf8(ansi)); }

std::string QToAnsi(const QString& s) { return Utf8ToAnsi(s.toStdString()); }

bool DisplayAvailable()
{
    // QT_QPA_PLATFORM counts as a display, so a platform chosen explicitly, such as offscreen, is
    // accepted without X11 or Wayland.
    return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

void InstallQtFormsHooks()
{
    SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    SetAskYesNoHook([](const std::string& msg) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), AnsiToQ(msg),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Yes);
        // Escape and closing the box both answer No; Enter picks Yes.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    });
}

void RemoveQtFormsHooks()
{
    SetProcessMessagesHook(nullptr);
    SetAskYesNoHook(nullptr);
}

void ShowExceptionBox(const std::string& ansiMessage)
{
    if (ExceptionHook()) {
        ExceptionHook()(ansiMessage);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), BoxTitle(), AnsiToQ(ansiMessage));
}

void SetExceptionBoxHook(std::function<void(const std::string&)> hook) { ExceptionHook() = std::move(hook); }
