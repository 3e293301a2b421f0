/*
 * Supplies the suites' shared fixtures and process helpers. TempBase picks, once, a temporary
 * folder the program can reach through its code page. TempDir makes a fresh folder under it, and
 * TempProgramFolder adds tool, pic and data and points SysEnv and SysSettings at it. RunInChild
 * forks a child that runs Work under ChildWork's identity and memory caps and pipes back its text,
 * read against a deadline.
 */
#include "tests/support/TestSupport.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "toolkit/mq3sys_env.h"

namespace fs = std::filesystem;

namespace {

// The program sees every path through the GBK code page, and as root some
// tests run children as "nobody", who must reach their folders.
bool ServesAsTempBase(const fs::path& dir)
{
    std::string ansi;
    std::error_code ec;
    // The path must convert through Utf8ToAnsiExact; a user other than root then needs only write
    // and search rights on dir.
    if (!dir.is_absolute() || !fs::is_directory(dir, ec) || !Utf8ToAnsiExact(dir.string(), ansi))
        return false;
    if (::geteuid() != 0)
        return ::access(dir.c_str(), W_OK | X_OK) == 0;
    // As root, every folder from dir up to / must grant others search rights, so that nobody can
    // pass through it.
    for (fs::path p = dir;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
        if (p == p.root_path())
            return true;
    }
}

const fs::path& TempBase()
{
    // Computed on first use only; if the lambda throws, the next call runs it again.
    static const fs::path base = [] {
        std::error_code ec;
        const fs::path tmpdir = fs::temp_directory_path(ec);
        for (const fs::path& p : {tmpdir, fs::path("/tmp")})
            if (!p.empty() && ServesAsTempBase(p))
                return p;
        throw std::runtime_error("the tests need TMPDIR (or else /tmp) to be a folder whose path the GBK code page "
                                 "holds, since the program sees every path through it, and, run as root, one that "
                                 "\"nobody\" can pass through, since some tests run children as that user");
    }();
    return base;
}

} // namespace

TempDir::TempDir()
{
    std::string tmpl = (TempBase() / "kqtest-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place with a unique suffix and creates the folder with mode 0700.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed in " + TempBase().string());
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // Errors land in ec instead of throwing; each entry gets its owner rights back before
    // increment descends into it, so a folder made unreadable is opened again.
    std::error_code ec;
    // Restore write bits that a test may have taken away, then remove.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempDir::Win() const { return WinPathFromNative(path_) + "\\"; }

std::string TestFontConf(const char* Set)
{
    const fs::path conf = fs::path(KQ_TEST_FONTS_DIR) / Set / "fonts.conf";
    const std::string text = ReadNative(conf.string());
    if (text.empty())
        ADD_FAILURE() << "no test font set " << Set << " in " << KQ_TEST_FONTS_DIR;
    // Every font the set names must be there.
    for (size_t at = 0; (at = text.find("<glob>", at)) != std::string::npos;) {
        // Skips the six characters of "<glob>"; the text up to "</glob>" is a file path, and a "*"
        // glob names no single file.
        at += 6;
        const std::string file = text.substr(at, text.find("</glob>", at) - at);
        if (file != "*" && !fs::exists(file))
            ADD_FAILURE() << "test font missing: " << file << " (scripts/test.sh unpacks the tests' fonts)";
    }
    return conf.string();
}

TStringList ListOf(const std::vector<std::string>& lines)
{
    TStringList l;
    for (const auto& s : lines)
        l.Add(s);
    return l;
}

std::string ReadNative(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened reads as an empty string, which callers test for.
    ss << f.rdbuf();
    return ss.str();
}

void WriteNative(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

bool ExistsNative(const std::string& path) { return fs::exists(path); }

void MakeDirNative(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempProgramFolder::TempProgramFolder()
{
    for (const char* d : {"tool", "pic", "data"})
        MakeDirNative(Native(d));
    SysEnv.AppDir = Win();
    SysEnv.IniFile = "tool\\kq2012.ini";
    SysEnv.LogCounter = 0;
    if (!SysSettings)
        SysSettings = new TStringList;
    SysSettings->Clear();
}

TempProgramFolder::~TempProgramFolder()
{
    // A window destroyed during the test has freed the store already.
    if (SysSettings)
        SysSettings->Clear();
}

namespace {
constexpr uid_t kNobody = 65534;
}

namespace {

long long AddressSpaceInUse()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoll(line.substr(7)) * 1024;
    return 0;
}

std::string ChildWork(const ChildLimits& Limits, const std::function<std::string()>& Work)
{
    // Groups and gid go before uid, since once uid is nobody the process can no longer change
    // them.
    if (Limits.Unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        return "exception: cannot become nobody";
    // AddressSpace wins over ExtraAddressSpace: with 200 MB in use and 50 MB extra the cap is 250
    // MB; both zero means no cap.
    const long long cap = Limits.AddressSpace ? Limits.AddressSpace
                          : Limits.ExtraAddressSpace ? AddressSpaceInUse() + Limits.ExtraAddressSpace
                                                     : 0;
    if (cap) {
        const rlimit as{static_cast<rlim_t>(cap), static_cast<rlim_t>(cap)};
        ::setrlimit(RLIMIT_AS, &as);
    }
    try {
        return Work();
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}

} // namespace

std::string RunInChild(const ChildLimits& Limits, const std::function<std::string()>& Work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        // write may take only part, hence the loop; _exit skips the exit handlers and static
        // destructors the forked copy shares.
        const std::string out = ChildWork(Limits, Work);
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Limits.Seconds);
    for (;;) {
        // With Seconds = 0 wait stays -1, so poll waits without end; otherwise each poll waits
        // what is left, never below 0.
        int wait = -1;
        if (Limits.Seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        pollfd pf{fds[0], POLLIN, 0};
        // poll gives 0 only when the deadline passed with nothing to read: kill, reap, report
        // "hung".
        if (::poll(&pf, 1, wait) == 0) {
            ::kill(pid, SIGKILL);
            ::close(fds[0]);
            ::waitpid(pid, nullptr, 0);
            return "hung";
        }
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // End of file comes once the child exits, as the parent has closed its own write end.
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " (child ended with status " + std::to_string(status) + ")";
    return out;
}

std::string RunUnprivileged(const std::function<std::string()>& Work)
{
    ChildLimits limits;
    limits.Unprivileged = true;
    return RunInChild(limits, Work);
}

void GiveToUnprivileged(const std::string& nativePath)
{
    // Only root can give files away; any other user's child stays that user, so nothing is needed.
    if (::geteuid() == 0 && ::chown(nativePath.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("chown failed");
}

int RunCapture(const std::string& Command, std::string& Out)
{
    Out.clear();
    FILE* p = ::popen(Command.c_str(), "r");
    if (!p)
        return -1;
    char buf[256];
    while (size_t k = std::fread(buf, 1, sizeof buf, p))
        Out.append(buf, k);
    // pclose gives the status in waitpid's form, so an exit code of 1 comes back as 256; 0 still
    // means the command exited with 0.
    return ::pclose(p);
}
