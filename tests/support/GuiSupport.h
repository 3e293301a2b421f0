#pragma once
// Shared by the suites that open the real window.
#include "platform/Classes.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/qt/QtForms.h"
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
