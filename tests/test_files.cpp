#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"

namespace fs = std::filesystem;

namespace {

// Caps the size of files this process may write, so that a write fails even
// for root; the signal the kernel sends instead is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AppFullPath, ResolvesAgainstTheProgramFolder)
{
    const std::string saved = SysEnv.AppDir;
    SysEnv.AppDir = "Z:\\p\\";
    const struct {
        const char* name;
        const char* full;
    } cases[] = {
        {"tool\\a.ini", "Z:\\p\\tool\\a.ini"},
        {"d:\\x\\y.txt", "d:\\x\\y.txt"},
        {"http://kq.cn/a", "http://kq.cn/a"},       // a ":" anywhere
        {"\\pic\\a.bmp", "Z:\\p\\pic\\a.bmp"},
        {"a\\\\b", "Z:\\p\\a\\b"},
        {"a\\\\\\b", "Z:\\p\\a\\\\b"},              // three become two
        {" a", "Z:\\p\\ a"},                        // not trimmed
        {"", "Z:\\p\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppFullPath(c.name), c.full) << c.name;
    SysEnv.AppDir = saved;
}

TEST(TextFiles, WriteTheTextAndOneLineBreak)
{
    TempProgramFolder app;
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"", "\r\n"},
        {"abc", "abc\r\n"},
        {"a<q_scr>b<Q_Scr>", "a\r\nb\r\n\r\n"},
    };
    for (const auto& c : cases) {
        WriteNative(app.Native("data/t.txt"), "an older and longer content");
        SaveTextFile("data\\t.txt", c.text);
        EXPECT_EQ(ReadNative(app.Native("data/t.txt")), c.bytes) << c.text;
    }
}

TEST(TextFiles, AppendCreatesThenAppends)
{
    TempProgramFolder app;
    AppendTextFile("data\\log.txt", "A");
    AppendTextFile("data\\log.txt", "B");
    EXPECT_EQ(ReadNative(app.Native("data/log.txt")), "A\r\nB\r\n");
    EXPECT_EQ(WriteTextFileMode(app.Win() + "data\\log.txt", "C", 7), 1);
    EXPECT_EQ(ReadNative(app.Native("data/log.txt")), "A\r\nB\r\nC\r\n");
}

TEST(TextFiles, AFileThatCannotComeIntoBeingRaisesTheSystemError)
{
    TempProgramFolder app;
    for (const char* name : {"nofolder\\a.txt", "q:\\a.txt", "pic"}) {
        EXPECT_THROW(SaveTextFile(name, "x"), EOSError) << name;
        EXPECT_THROW(AppendTextFile(name, "x"), EOSError) << name;
    }
    EXPECT_FALSE(ExistsNative(app.Native("nofolder")));
    EXPECT_TRUE(fs::is_directory(app.Native("pic")));
    EXPECT_TRUE(FolderEntries(app.Native("pic")).empty());
}

TEST(TextFiles, AFailedRewriteKeepsTheOldFileWhole)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/kq2012.ini"), "nam=old\r\n\r\n");
    {
        FileSizeLimit limit(8);
        EXPECT_THROW(SaveTextFile("tool\\kq2012.ini", std::string(64, 'x')), EInOutError);
    }
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), "nam=old\r\n\r\n");
    EXPECT_EQ(FolderEntries(app.Native("tool")), std::vector<std::string>{"kq2012.ini"});
}

TEST(ListFiles, LoadSplitsAtEveryLineBreakThenTidiesByMode)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/l.txt"), "b\r\na\rb\n\n w \r\n*\r\n");
    const struct {
        int mode;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {"b", "a", "b", "", " w ", "*"}},
        {1, {"b", "a", "b", "w"}},
        {2, {"w", "a", "b"}},   // " w " sorts by its leading blank
    };
    for (const auto& c : cases) {
        TStringList list;
        list.Add("stale");
        LoadListFile("tool\\l.txt", list, c.mode);
        EXPECT_EQ(list.Lines(), c.lines) << c.mode;
    }
}

TEST(ListFiles, LoadOfAMissingFileLeavesTheListEmpty)
{
    TempProgramFolder app;
    TStringList list;
    list.Add("stale");
    LoadListFile("tool\\missing.txt", list, 1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(ListFiles, SaveTidiesTheCallersListAndEndsWithTwoLineBreaks)
{
    TempProgramFolder app;
    TStringList list;
    for (const char* l : {" a ", "", "*", "b"})
        list.Add(l);
    SaveListFile("data\\l.txt", list, 1);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadNative(app.Native("data/l.txt")), "a\r\nb\r\n\r\n");
}

namespace {

// "ok", or the class of the file error and its message.
std::string Outcome(const std::function<void()>& Write)
{
    try {
        Write();
        return "ok";
    } catch (const EInOutError& e) {
        return "EInOutError|" + e.Message();
    } catch (const EOSError& e) {
        return "EOSError|" + e.Message();
    } catch (const Exception& e) {
        return "Exception|" + e.Message();
    }
}

ino_t Inode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Run as an ordinary user: a rewrite never does what a rewrite in place
// could not, and does what it could.
TEST(TextFiles, RewriteHonoursTheFileAndFolderPermissions)
{
    const struct {
        const char* what;
        mode_t fileMode;   // 0: no file
        bool folderOpen;
        const char* outcome;   // class, or "ok"
        const char* content;
        bool sameFile;
    } cases[] = {
        {"read-only file in an open folder", 0444, true, "EInOutError", "old\r\n", true},
        {"writable file in a closed folder", 0644, false, "ok", "new\r\n", true},
        {"writable file in an open folder keeps its mode", 0640, true, "ok", "new\r\n", false},
        {"missing file in a closed folder", 0, false, "EOSError", nullptr, false},
    };
    for (const auto& c : cases) {
        TempDir root;
        fs::permissions(root.Path(), fs::perms(0755));
        const std::string dir = root.Native("d");
        const std::string file = dir + "/kq2012.ini";
        MakeDirNative(dir);
        if (c.fileMode) {
            WriteNative(file, "old\r\n");
            GiveToUnprivileged(file);
            ::chmod(file.c_str(), c.fileMode);
        }
        if (c.folderOpen)
            GiveToUnprivileged(dir);
        ::chmod(dir.c_str(), c.folderOpen ? 0755 : 0555);
        const ino_t before = Inode(file);

        const std::string out = RunUnprivileged(
            [&] { return Outcome([&] { WriteTextFileMode(WinPathFromNative(file), "new", 1); }); });

        EXPECT_EQ(out.substr(0, out.find('|')), c.outcome) << c.what << ": " << out;
        if (c.content) {
            EXPECT_EQ(ReadNative(file), c.content) << c.what;
            EXPECT_EQ(Mode(file), c.fileMode) << c.what;
            if (c.sameFile)
                EXPECT_EQ(Inode(file), before) << c.what;
        } else {
            EXPECT_FALSE(ExistsNative(file)) << c.what;
        }
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(FolderEntries(dir), c.content ? std::vector<std::string>{"kq2012.ini"} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(TextFiles, ReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may hand a new file to another owner";
    TempDir root;
    const std::string file = root.Native("kq2012.ini");
    WriteNative(file, "old\r\n");
    GiveToUnprivileged(file);
    ::chmod(file.c_str(), 0604);
    WriteTextFileMode(WinPathFromNative(file), "new", 1);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadNative(file), "new\r\n");
}

// Messages say what failed and name the file by its native path; a long
// name is cut, so a box stays narrow and quick to build.
TEST(FileMessages, SayWhatFailedAndShowTheNativePath)
{
    TempDir root;
    fs::permissions(root.Path(), fs::perms(0755));
    const std::string ro = root.Native("ro.txt");
    WriteNative(ro, "x");
    GiveToUnprivileged(ro);
    ::chmod(ro.c_str(), 0444);
    const std::string big = root.Native("big.txt");
    const std::string missing = root.Native("nofolder/a.txt");
    const std::string longName = root.Native("nofolder/" + std::string(5000, 'n'));

    const struct {
        const char* what;
        std::string outcome;
        std::string starts;
    } cases[] = {
        {"append to a read-only file",
         RunUnprivileged([&] { return Outcome([&] { WriteTextFileMode(WinPathFromNative(ro), "y", 0); }); }),
         "EInOutError|Cannot open file for writing \"" + ro + "\": "},
        {"rewrite of a read-only file",
         RunUnprivileged([&] { return Outcome([&] { WriteTextFileMode(WinPathFromNative(ro), "y", 1); }); }),
         "EInOutError|Cannot open file for writing \"" + ro + "\": "},
        {"file in a missing folder", Outcome([&] { WriteTextFileMode(WinPathFromNative(missing), "y", 1); }),
         "EOSError|Cannot create file \"" + missing + "\": "},
        {"write beyond the size limit",
         Outcome([&] {
             FileSizeLimit limit(4);
             WriteTextFileMode(WinPathFromNative(big), std::string(64, 'x'), 0);
         }),
         "EInOutError|Cannot write file \"" + big + "\": "},
        {"read of a folder", Outcome([&] { ReadFileBytes(WinPathFromNative(root.Path())); }),
         "Exception|Cannot open file \"" + root.Path() + "\": "},
        {"very long name", Outcome([&] { WriteTextFileMode(WinPathFromNative(longName), "y", 1); }),
         "EOSError|Cannot create file \"" + longName.substr(0, 200) + "...\": "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome.substr(0, c.starts.size()), c.starts) << c.what << ": " << c.outcome;
        EXPECT_EQ(c.outcome.find("Z:\\"), std::string::npos) << c.what;
        EXPECT_LT(c.outcome.size(), 400u) << c.what;
    }
}

TEST(FileMessages, AConversionErrorCutsItsText)
{
    try {
        StrToInt(std::string(100000, '7'));
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(200, '7') + "...' is not a valid integer value");
    }
    try {
        StrToInt("1.5");
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'1.5' is not a valid integer value");
    }
}
