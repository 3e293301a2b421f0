#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>

#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"

namespace {

void FillStore(std::initializer_list<const char*> lines)
{
    SysSettings->Clear();
    for (const char* l : lines)
        SysSettings->Add(l);
}

} // namespace

TEST(Settings, ReadsWithTheNilRule)
{
    TempProgramFolder app;
    FillStore({"nam=Kai", "upper=NIL", "lower=nil", "spaced= nil", "num=42", "pad= 7 ", "empty=",
               "dup=1", "dup=2", "noequals", "neg=-12"});
    const struct {
        const char* key;
        const char* str;
        int num;
    } cases[] = {
        {"NAM", "Kai", 0},        // keys match without regard to case
        {"upper", "NIL", 0},      // only the exact lower-case nil reads empty
        {"lower", "", 0},
        {"spaced", " nil", 0},
        {"num", "42", 42},
        {"pad", " 7 ", 0},        // blanks around digits read as 0
        {"empty", "", 0},
        {"dup", "1", 1},          // the first line of a key wins
        {"missing", "", 0},
        {"noequals", "", 0},      // a line without "=" belongs to no key
        {"neg", "-12", -12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetSysSetting(c.key), c.str) << c.key;
        EXPECT_EQ(GetSysSettingInt(c.key), c.num) << c.key;
        EXPECT_EQ(ListValueStr(*SysSettings, c.key), c.str) << c.key;
        EXPECT_EQ(ListValueInt(*SysSettings, c.key), c.num) << c.key;
    }
}

TEST(Settings, NumberTextThatIsNoIntegerRaises)
{
    TempProgramFolder app;
    FillStore({"a=1.5", "b=1-2"});
    EXPECT_THROW(GetSysSettingInt("a"), EConvertError);
    EXPECT_THROW(ListValueInt(*SysSettings, "b"), EConvertError);
}

TEST(Settings, SetStoresNilForBlankValuesAndRespellsTheKey)
{
    TempProgramFolder app;
    FillStore({"nam=a", "x=1", "NAM=second"});
    SetSysSetting("NAM", "b");
    SetSysSetting("blank", "   ");
    SetSysSetting("none", "");
    SetSysSetting("literal", "nil");
    SetSysSetting("outer", " v ");
    const std::vector<std::string> want{"NAM=b", "x=1", "NAM=second", "blank=nil", "none=nil", "literal=nil",
                                        "outer= v "};
    EXPECT_EQ(SysSettings->Lines(), want);
    EXPECT_EQ(GetSysSetting("blank"), "");
    EXPECT_EQ(GetSysSetting("literal"), "");
    EXPECT_EQ(GetSysSettingInt("blank"), 0);
    EXPECT_EQ(GetSysSetting("outer"), " v ");
}

TEST(Settings, SaveWritesTheCleanedStoreByteForByteAndLoadsBack)
{
    TempProgramFolder app;
    FillStore({"nam=x", "", " * ", "*"});
    SetSysSetting("pad", "  v  ");
    SetSysSetting("blank", " ");
    SetSysSetting("multi", "a<Q_SCR>b");
    SaveSysSettings();

    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), "nam=x\r\npad=  v\r\nblank=nil\r\nmulti=a\r\nb\r\n\r\n");
    // the store itself was cleaned, the trailing blank of a value lost with it
    const std::vector<std::string> cleaned{"nam=x", "pad=  v", "blank=nil", "multi=a<Q_SCR>b"};
    EXPECT_EQ(SysSettings->Lines(), cleaned);

    SysSettings->Add("stale=1");
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);
    const std::vector<std::string> loaded{"nam=x", "pad=  v", "blank=nil", "multi=a", "b"};
    EXPECT_EQ(SysSettings->Lines(), loaded);
    EXPECT_EQ(GetSysSetting("blank"), "");
    EXPECT_EQ(GetSysSetting("multi"), "a");
}

TEST(Settings, EmptyStoreSavesALoneLineBreak)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/kq2012.ini"), "old=1\r\n");
    SaveSysSettings();
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), "\r\n");
}

// A settings file that was there but could not be read at start-up is never
// saved over, under whatever spelling of its name; other files still are.
TEST(Settings, AFileThatCouldNotBeReadIsNeverSavedOver)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/kq2012.ini"), "nam=kept\r\n");
    SysSettingsUnread = "tool\\kq2012.ini";
    FillStore({"nam=other", " pad "});
    for (const std::string& name : {std::string("tool\\kq2012.ini"), app.Win() + "tool\\\\kq2012.ini"}) {
        SysEnv.IniFile = name;
        try {
            SaveSysSettings();
            ADD_FAILURE() << name << ": saved";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message().find("\"" + app.Native("tool/kq2012.ini") + "\""), std::string::npos) << e.Message();
        }
        EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), "nam=kept\r\n") << name;
    }
    SysEnv.IniFile = "tool\\other.ini";
    SaveSysSettings();
    EXPECT_EQ(ReadNative(app.Native("tool/other.ini")), "nam=other\r\npad\r\n\r\n");
    SysSettingsUnread.clear();
}

// An editor may save the settings with a UTF-8 byte-order mark: the first
// key is still found, and the save writes the file back without the mark.
TEST(Settings, AByteOrderMarkBeforeTheFirstKeyIsIgnored)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/kq2012.ini"), "\xEF\xBB\xBFnam=kq\r\nver=1\r\n");
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);
    EXPECT_EQ(GetSysSetting("nam"), "kq");
    EXPECT_EQ(GetSysSettingInt("ver"), 1);
    SaveSysSettings();
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), "nam=kq\r\nver=1\r\n\r\n");
}

namespace {

// The settings file as a link to a file outside the program folder, which
// the ordinary user the save runs as may write. Tool\ takes new files or
// not, as asked.
struct LinkedSettings {
    TempProgramFolder app;
    TempDir outside;
    std::string victim = outside.Native("victim.ini");
    explicit LinkedSettings(bool folderOpen)
    {
        for (const std::string& d : {app.Path(), outside.Path()})
            std::filesystem::permissions(d, std::filesystem::perms(0755));
        WriteNative(victim, "keep=1\r\n");
        GiveToUnprivileged(victim);
        std::filesystem::create_symlink(victim, app.Native("tool/kq2012.ini"));
        if (folderOpen)
            GiveToUnprivileged(app.Native("tool"));
        ::chmod(app.Native("tool").c_str(), folderOpen ? 0755 : 0555);
        FillStore({"nam=new"});
    }
    ~LinkedSettings() { ::chmod(app.Native("tool").c_str(), 0755); }
};

} // namespace

// A link at the settings file's name is never written through: the save
// puts a file of its own in the link's place, and where the folder takes no
// new file (the save would rewrite in place) it refuses, saying why.
TEST(Settings, SaveNeverWritesThroughALink)
{
    {
        LinkedSettings s(true);
        EXPECT_EQ(RunUnprivileged([] {
                      SaveSysSettings();
                      return std::string("saved");
                  }),
                  "saved");
        EXPECT_EQ(ReadNative(s.victim), "keep=1\r\n");
        EXPECT_FALSE(std::filesystem::is_symlink(s.app.Native("tool/kq2012.ini")));
        EXPECT_EQ(ReadNative(s.app.Native("tool/kq2012.ini")), "nam=new\r\n\r\n");
    }
    {
        LinkedSettings s(false);
        const std::string out = RunUnprivileged([] {
            SaveSysSettings();
            return std::string("saved");
        });
        EXPECT_NE(out.find("\"" + s.app.Native("tool/kq2012.ini") + "\": it is a symbolic link"), std::string::npos)
            << out;
        EXPECT_EQ(ReadNative(s.victim), "keep=1\r\n");
        EXPECT_TRUE(std::filesystem::is_symlink(s.app.Native("tool/kq2012.ini")));
    }
}

namespace {

// The file size limit binds every user and needs no mounted file system: a
// write past it fails as one on a full disk does.
void CapFileSize()
{
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit l{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &l);
}

// A disk with no room left: asking for room fails. The limit above does not
// bind that request, so the kernel is told to refuse it.
void RefuseRoom()
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSPC),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        throw std::runtime_error("no seccomp filter");
}

} // namespace

// A save in place (tool\ takes no new file) that runs out of room: the
// file keeps every setting it held, and the error says so. Room is asked
// for before the first byte goes out, so that a full disk leaves the file
// untouched.
TEST(Settings, ASaveInPlaceThatRunsOutOfRoomKeepsEverySetting)
{
    const struct {
        const char* What;
        void (*Limit)();
        const char* Said;
        bool Untouched;
    } cases[] = {
        {"file size limit", CapFileSize, "File too large", false},
        {"full disk", RefuseRoom, "No space left on device", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempProgramFolder app;
        std::filesystem::permissions(app.Path(), std::filesystem::perms(0755));
        const std::string ini = app.Native("tool/kq2012.ini");
        const std::string before = "nam=Kai\r\nq_y0=30\r\nq_size=180\r\nq_ysp=2\r\n\r\n";
        WriteNative(ini, before);
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), old, 0), 0);
        GiveToUnprivileged(ini);
        ::chmod(app.Native("tool").c_str(), 0555);
        LoadListFile(SysEnv.IniFile, *SysSettings, 1);
        SetSysSetting("nam", std::string(6000, 'N'));

        const std::string out = RunUnprivileged([&] {
            c.Limit();
            SaveSysSettings();
            return std::string("saved");
        });
        ::chmod(app.Native("tool").c_str(), 0755);
        EXPECT_NE(out.find("\"" + ini + "\": " + c.Said), std::string::npos) << out;
        EXPECT_NE(out.find("previous content was kept"), std::string::npos) << out;
        EXPECT_EQ(ReadNative(ini), before);
        if (c.Untouched) {
            struct stat st {};
            ASSERT_EQ(::stat(ini.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "written to";
        }
        LoadListFile(SysEnv.IniFile, *SysSettings, 1);
        EXPECT_EQ(GetSysSettingInt("q_y0"), 30);
        EXPECT_EQ(GetSysSettingInt("q_size"), 180);
    }
}
