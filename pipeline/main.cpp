// The program block: unit start-up, the one window and its message loop,
// then shut-down in reverse.
#include <QApplication>
#include <cstdio>

#include "codetables/Gb2Big5.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/Memory.h"
#include "platform/qt/QtForms.h"
#include "toolkit/mq3sys.h"

int main(int argc, char** argv)
{
    // Without a display Qt would abort deep inside its start-up.
    if (!DisplayAvailable()) {
        std::fputs("brenfo2012: no display found (set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen)\n",
                   stderr);
        return 1;
    }

    KeepPictureBuffersInHeap();
    InitBig5GbTables();
    InitSysConsts();
    InitGlyphUnit();

    int rc = 0;
    {
        QApplication app(argc, argv);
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
    DoneSysUnit();
    DoneGb2Big5();
    return rc;
}
