#pragma once
// The window system behind the toolkit's platform hooks: message pump,
// Yes/No box, the application's exception box, and GBK <-> QString.
#include <QString>
#include <functional>
#include <string>

QString AnsiToQ(const std::string& ansi);
std::string QToAnsi(const QString& s);

// Before a QApplication exists: is there a display to show a window on?
bool DisplayAvailable();

// Around the creation of the QApplication: a display that is named but
// cannot be opened makes Qt's start-up end in a fatal message and an abort;
// under the guard that message prints Line alone to the error output and
// ends the program with status 1. Qt's other messages of that phase are
// held back and passed on when the guard ends.
void BeginDisplayGuard(const char* Line);
void EndDisplayGuard();

// Installs QCoreApplication::processEvents as the message pump and a Qt
// Yes/No box for confirmations (No, Escape and closing give false).
void InstallQtFormsHooks();
void RemoveQtFormsHooks();

// The application's default exception handler: the message in an error box.
void ShowExceptionBox(const std::string& ansiMessage);
// Tests capture the message instead of showing a modal box.
void SetExceptionBoxHook(std::function<void(const std::string& ansiMessage)> hook);
