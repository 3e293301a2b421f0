#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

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
