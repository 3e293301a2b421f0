// The program block: unit start-up, the one window and its message loop,
// then shut-down in reverse.
#include <QApplication>
#include <cstdio>

#include "codetables/Gb2Big5.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/Memory.h"
#include "platform/qt/QtForms.h"
#include "toolkit/GrBlend.h"
#include "toolkit/StrFuncs2012.h"
#include "toolkit/mq3sys.h"

int main(int argc, char** argv)
{
    // Without a display, or with one that does not answer, Qt would abort
    // deep inside its start-up.
    static const char* const kNoDisplay =
        "brenfo2012: no display found (set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen)\n";
    if (!DisplayAvailable()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }

    KeepPictureBuffersInHeap();
    // The units start in the program's unit order, the code tables first,
    // and end in reverse once the window is gone.
    InitBig5GbTables();
    InitStrFuncsConsts();
    InitSysConsts();
    InitBlendUnit();
    InitGlyphUnit();

    int rc = 0;
    {
        BeginDisplayGuard(kNoDisplay);
        QApplication app(argc, argv);
        EndDisplayGuard();
        QApplication::setApplicationName(QStringLiteral("brenfo2012"));
        InstallQtFormsHooks();
        {
            Tmwin window;   // sets mwin and runs the window's start-up
            window.show();
            rc = QApplication::exec();
        }   // the window goes first, freeing the toolkit's lists
        RemoveQtFormsHooks();
    }

    DoneGlyphUnit();
    DoneBlendUnit();
    DoneSysUnit();
    DoneStrFuncsConsts();
    DoneGb2Big5();
    return rc;
}
