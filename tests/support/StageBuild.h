#pragma once
// The whole build through the real window, offscreen: a program folder with
// the shipped template and batch programs, where a batch handed to the shell
// runs to its end before the press goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"

template <class Base = ::testing::Test>
class StageBuildFixture : public Base {
protected:
    static constexpr const char* kPython = "/usr/bin/python3";

    // Skips the test without potrace, ttx or fontTools; the glyph table and
    // the settings are the test's to write.
    void SetUp() override
    {
        for (const char* tool : {"potrace", "ttx"})
            if (!HaveCommand(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (RunShell(std::string(kPython) + " -c 'import fontTools' 2>/dev/null") != 0)
            GTEST_SKIP() << "fontTools is not installed for " << kPython;
        app = prog.Path();
        WriteNative(app + "/tool/kq2012gtbl.dat", ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat"));
        InstallBatch(app, "bmp2eps.bat");
        InstallBatch(app, "ttbrenfo.bat");
        SetExeFileNameWin(prog.Win() + "brenfo2012");
        // Folders are only recorded.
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

    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }

    void Press(const char* button)
    {
        QPushButton* b = win->template findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
        ASSERT_TRUE(errors.empty()) << button << ": " << errors.front();
    }

    TempProgramFolder prog;
    std::string app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> launched, errors;
    std::map<std::string, int> batchStatus;
};
