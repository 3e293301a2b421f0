// The program block: unit start-up, the one window and its message loop,
// then shut-down in reverse.
#include <QApplication>
#include <QMessageBox>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codetables/Gb2Big5.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/FileIO.h"
#include "platform/Memory.h"
#include "platform/qt/QtForms.h"
#include "toolkit/GrBlend.h"
#include "toolkit/StrFuncs2012.h"
#include "toolkit/mq3sys.h"

namespace {

// The folder of the running program, native form, without a trailing "/";
// empty when the system cannot say (a path longer than it resolves), with
// the reason in Err.
std::string NativeProgramFolder(int& err)
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    err = n < 0 ? errno : n >= static_cast<ssize_t>(PATH_MAX) ? ENAMETOOLONG : 0;
    if (err != 0)
        return {};
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
}

// The folder as the start named it, when the system cannot name it itself:
// the current folder and the started path.
std::string StartedFolder(const char* argv0)
{
    std::string started = argv0 ? argv0 : "";
    const size_t slash = started.rfind('/');
    started = slash == std::string::npos ? std::string(".") : started.substr(0, slash);
    if (!started.empty() && started[0] == '/')
        return started;
    char* cwd = ::getcwd(nullptr, 0);
    const std::string here = cwd ? cwd : "";
    std::free(cwd);
    return here.empty() ? started : here + "/" + started;
}

// Room the longest of the program's own names needs behind the folder
// (data/kq/ with a temporary name).
constexpr size_t kOwnNamesRoom = 64;

// The program works on exactly the folder of its executable, or not at all:
// a path the program's Windows form of it cannot name again unchanged
// would send every stage, the settings and the lock to another folder.
std::string ProgramFolderProblem(const std::string& folder, int err, const char* argv0)
{
    if (folder.empty()) {
        const std::string started = StartedFolder(argv0);
        if (err == ENAMETOOLONG || started.size() + kOwnNamesRoom >= PATH_MAX)
            return "the program folder \"" + started + "\" has a path longer than the system's file calls take (" +
                   std::to_string(PATH_MAX) + " bytes with the program's own names); "
                   "move the program to a folder with a shorter path";
        return "the program folder cannot be found (\"/proc/self/exe\": " + std::string(std::strerror(err)) +
               "); start the program on a system that has /proc";
    }
    if (folder.size() + kOwnNamesRoom >= PATH_MAX)
        return "the program folder \"" + folder + "\" has a path of " + std::to_string(folder.size()) +
               " bytes, too long for the system's file calls (" + std::to_string(PATH_MAX) +
               " bytes with the program's own names); move the program to a folder with a shorter path";
    if (folder.find('\\') != std::string::npos)
        return "the program folder \"" + folder + "\" has a backslash (\\) in its path, which the program's "
               "paths take for a folder separator; move the program to a folder without one";
    if (!FolderHeldInGbk(folder))
        return "the program folder \"" + folder +
               "\" has characters in its path that the program's GBK code page cannot hold; "
               "move the program to a folder whose path holds only characters of GBK "
               "(for example Latin letters without accents, digits, Chinese)";
    if (NativePath(ProgramFolderOf(WinPathFromNative(folder + "/brenfo2012"))) != (folder == "/" ? folder : folder + "/"))
        return "the program folder \"" + folder + "\" does not come back unchanged from the program's form of "
               "its path; move the program to a folder with a plainer path";
    const char* drives = std::getenv(kDriveMapVariable);
    const std::string unheld = drives ? FirstUnheldDriveFolder(drives) : std::string();
    if (!unheld.empty())
        return std::string("the folder \"") + unheld + "\" of " + kDriveMapVariable +
               " has characters in its path that the program's GBK code page cannot hold; "
               "map a drive only to a folder whose path holds only characters of GBK";
    return {};
}

// One window per program folder: an exclusive lock on the folder itself,
// which the kernel drops when the process ends however it ends. A lock of
// flock's kind belongs to the open descriptor, so no other closing of the
// folder releases it, and the started batches do not inherit it. The
// holder's process id stands in a file beside it, for the message of a
// second start. An empty result: the lock is held.
constexpr const char* kLockFileName = ".brenfo2012.lock";

// The id file is only a note: never written through a link, never waited
// on as a FIFO, and a file with other names too (a hard link to a file of
// the user's) loses this name to a fresh file instead of being truncated.
// The folder lock keeps other windows from racing for the name.
void WriteLockNote(const std::string& pidFile)
{
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(pidFile.c_str(), kFlags | O_CREAT, 0644);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        ::close(fd);
        fd = ::unlink(pidFile.c_str()) == 0 ? ::open(pidFile.c_str(), kFlags | O_CREAT | O_EXCL, 0644) : -1;
        if (fd >= 0 && ::fstat(fd, &st) != 0)
            st = {};
    }
    if (fd >= 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::write(fd, pid.data(), pid.size()) < 0) {
        }
    }
    if (fd >= 0)
        ::close(fd);
}

std::string TakeFolderLock(const std::string& programFolder)
{
    const int dir = ::open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {};   // nothing to lock on: the stages will say what is wrong
    const std::string pidFile = programFolder + "/" + kLockFileName;
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0) {
        // Kept open (and so locked) until the process ends.
        WriteLockNote(pidFile);
        return {};
    }
    const int lockErr = errno;
    ::close(dir);
    if (lockErr != EWOULDBLOCK)
        return {};   // a file system without locks: as before, unguarded
    // The holder writes its id just after it takes the lock.
    std::string holder;
    for (int tries = 0; tries < 20 && holder.empty(); ++tries) {
        const int fd = ::open(pidFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char buf[32];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i)
                holder += buf[i];
        }
        if (fd >= 0)
            ::close(fd);
        if (holder.empty())
            ::usleep(50 * 1000);
    }
    return "the program folder \"" + programFolder + "\" is in use by another brenfo2012 window (" +
           (holder.empty() ? std::string("process id unknown") : "process " + holder) +
           "); only one window may work on a program folder at a time";
}

// Says why the program cannot start: on the error output, and in a box
// when there is a screen to show it on.
void RefuseStart(const std::string& why)
{
    std::fprintf(stderr, "brenfo2012: %s\n", why.c_str());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("brenfo2012"), QString::fromUtf8(why.c_str()));
}

} // namespace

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
        int folderErr = 0;
        const std::string folder = NativeProgramFolder(folderErr);
        std::string refusal = ProgramFolderProblem(folder, folderErr, argc > 0 ? argv[0] : nullptr);
        if (refusal.empty())
            refusal = TakeFolderLock(folder);
        if (!refusal.empty()) {
            RefuseStart(refusal);
            rc = 1;
        } else {
            InstallQtFormsHooks();
            {
                Tmwin window;   // sets mwin and runs the window's start-up
                window.show();
                rc = QApplication::exec();
            }   // the window goes first, freeing the toolkit's lists
            RemoveQtFormsHooks();
        }
    }

    DoneGlyphUnit();
    DoneBlendUnit();
    DoneSysUnit();
    DoneStrFuncsConsts();
    DoneGb2Big5();
    return rc;
}
