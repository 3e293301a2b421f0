#pragma once
// Shared by the suites that open the real window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/Classes.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/qt/QtForms.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

// After the window is gone: the window freed the toolkit's lists, and the
// test's program folder clears the store on its way out; every hook a test
// may have set goes back to the program's own.
inline void ResetWindowTestHooks()
{
    if (!SysSettings)
        SysSettings = new TStringList;
    SetExeFileNameWin("");
    SetShellExecuteHook(nullptr);
    SetAskYesNoHook(nullptr);
    SetExceptionBoxHook(nullptr);
    SetProcessMessagesHook(nullptr);
}

// A build through the real window's stage buttons in a program folder of
// its own: the glyph table given, the shipped settings, table template and
// batches. A batch handed to the shell runs to its end before the press goes
// on (its exit status in batchStatus under its file name, its output in
// batch.log); folders are only recorded in launched; every question is
// answered Yes; error boxes are collected in errors.
class WindowBuild {
protected:
    // Why such a build cannot run here; empty when it can.
    static std::string MissingBuildTool()
    {
        for (const char* tool : {"potrace", "ttx"})
            if (!HaveCommand(tool))
                return std::string(tool) + " is not installed";
        if (RunShell("/usr/bin/python3 -c 'import fontTools' 2>/dev/null") != 0)
            return "fontTools is not installed for /usr/bin/python3";
        return std::string();
    }

    void StartBuild(const std::string& TableText)
    {
        app = prog.Path();
        WriteNative(app + "/tool/kq2012gdat.dat", TableText);
        WriteNative(app + "/tool/kq2012.ini", ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012.ini"));
        WriteNative(app + "/tool/kq2012gtbl.dat", ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat"));
        InstallBatch(app, "bmp2eps.bat");
        InstallBatch(app, "ttbrenfo.bat");
        SetExeFileNameWin(prog.Win() + "brenfo2012");
        SetShellExecuteHook([this](const std::string& target, const std::string&, int) {
            launched.push_back(target);
            const std::string native = NativePath(target);
            if (native.size() > 4 && native.compare(native.size() - 4, 4, ".bat") == 0)
                batchStatus[native.substr(native.rfind('/') + 1)] = RunBatch(native, app + "/batch.log");
        });
        SetAskYesNoHook([](const std::string&) { return true; });
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    }

    void EndBuild()
    {
        win.reset();
        ResetWindowTestHooks();
    }

    void Press(const char* Button)
    {
        QPushButton* b = win->findChild<QPushButton*>(QString::fromLatin1(Button));
        ASSERT_NE(b, nullptr) << Button;
        b->click();
        ASSERT_TRUE(errors.empty()) << Button << ": " << errors.front();
    }

    TempProgramFolder prog;
    std::string app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> launched, errors;
    std::map<std::string, int> batchStatus;
};
