/*
 * Runs the shipped batch programs as real processes for tests. InstallBatch copies a batch and its
 * helpers from the source tree into a test folder, and the run functions hand it to /bin/sh with
 * empty input and all output in a log. StartBatch and FinishBatch split a run so a test can act
 * while the batch goes on. ProcessRuns and NoProcessHolds read /proc, and Plant with KindAt set up
 * and inspect odd names.
 */
#include "tests/support/BatchSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestSupport.h"

std::string InstallBatch(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/tool/" + name;
    MakeDirNative(folder + "/tool");
    WriteNative(path, ReadNative(std::string(KQ_SOURCE_DIR) + "/program/tool/" + name));
    ::chmod(path.c_str(), 0755);
    // A batch's Python module beside it goes along.
    const std::string stem = name.substr(0, name.rfind('.'));
    const std::string module = std::string(KQ_SOURCE_DIR) + "/program/tool/" + stem + ".py";
    const bool isBatch = name.size() > 4 && name.compare(name.size() - 4, 4, ".bat") == 0;
    if (isBatch && ExistsNative(module))
        WriteNative(folder + "/tool/" + stem + ".py", ReadNative(module));
    // So do the file checks that the batches share.
    if (isBatch)
        WriteNative(folder + "/tool/batchfiles.sh", ReadNative(std::string(KQ_SOURCE_DIR) + "/program/tool/batchfiles.sh"));
    return path;
}

std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    // Inside single quotes the shell takes every byte as it is; each quote becomes '\'' (close,
    // escaped quote, reopen), so it's turns into 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunShell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    // A shell that could not start (system gives -1) and one ended by a signal both give -1.
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int RunBatch(const std::string& script, const std::string& log, const std::string& env)
{
    return RunShell("cd / && " + env + (env.empty() ? "" : " ") + ShellQuote(script) + " </dev/null >" +
                    ShellQuote(log) + " 2>&1");
}

int RunBatchInTerminal(const std::string& script, const std::string& log)
{
    // script -c hands its text to a shell of its own, so the path is quoted twice; printf's
    // newline is the one Enter typed, and -e makes script give the batch's status.
    return RunShell("cd / && printf '\\n' | script -qec " + ShellQuote(ShellQuote(script)) + " /dev/null >" +
                    ShellQuote(log) + " 2>&1");
}

bool HaveCommand(const std::string& name) { return RunShell("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0; }

int StartBatch(const std::string& script, const std::string& log, const std::string& env, const std::string& folder)
{
    // exec puts the batch in the shell's place, so the pid waited for is the batch's own.
    const std::string command = "cd " + ShellQuote(folder) + " && " + env + (env.empty() ? "" : " ") + "exec " +
                                ShellQuote(script) + " </dev/null >" + ShellQuote(log) + " 2>&1";
    const pid_t pid = ::fork();
    // setsid makes a new process group numbered pid, which FinishBatch's kill(-pid) reaches along
    // with all the batch's children.
    if (pid == 0) {
        ::setsid();
        // A shell cannot take a signal that it was started ignoring; the
        // tests may run in the background of one that ignores INT.
        for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            ::signal(sig, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int FinishBatch(int pid, int seconds)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    // Polls every 20 ms; seconds = 120 gives up once waited reaches 120000.
    for (int waited = 0;; waited += 20) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return -1;
        if (waited >= seconds * 1000) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(20000);
    }
    // A signal shows shell style: a batch ended by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunBatchCapped(const std::string& script, const std::string& log, const std::string& env,
                   const std::string& folder, int seconds)
{
    return FinishBatch(StartBatch(script, log, env, folder), seconds);
}

bool ProcessRuns(int pid)
{
    // The state follows the command's name in brackets.
    const std::string stat = ReadNative("/proc/" + std::to_string(pid) + "/stat");
    // rfind, because the name in brackets may itself hold ") "; an unreadable file reads as empty
    // and gives false.
    const size_t at = stat.rfind(") ");
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] != 'Z';
}

bool NoProcessHolds(const std::string& text, int seconds)
{
    for (int waited = 0;; waited += 50) {
        bool held = false;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            // Only all-digit entries are processes; this one is skipped, as its own command line
            // may hold the text.
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
                continue;
            std::string line = ReadNative(e.path().string() + "/cmdline");
            // Arguments are separated by NULs; as spaces, a text that spans two arguments still
            // matches.
            std::replace(line.begin(), line.end(), '\0', ' ');
            if (line.find(text) != std::string::npos && ProcessRuns(std::stoi(name))) {
                held = true;
                break;
            }
        }
        if (!held)
            return true;
        if (waited >= seconds * 1000)
            return false;
        ::usleep(50000);
    }
}

const char* PlantedName(Planted kind)
{
    switch (kind) {
    case Planted::LinkOutside:
        return "a link to a file outside";
    case Planted::DanglingLink:
        return "a dangling link";
    case Planted::Fifo:
        return "a FIFO";
    case Planted::Folder:
        return "a folder";
    }
    return "";
}

void Plant(Planted kind, const std::string& path, const std::string& outside)
{
    switch (kind) {
    case Planted::LinkOutside:
        ::symlink(outside.c_str(), path.c_str());
        break;
    case Planted::DanglingLink:
        ::symlink((outside + ".gone").c_str(), path.c_str());
        break;
    case Planted::Fifo:
        ::mkfifo(path.c_str(), 0600);
        break;
    case Planted::Folder:
        ::mkdir(path.c_str(), 0755);
        break;
    }
}

std::string KindAt(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link still gives "link"; a missing name gives
    // "none".
    if (::lstat(path.c_str(), &st) != 0)
        return "none";
    if (S_ISREG(st.st_mode))
        return "file";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "other";
}
