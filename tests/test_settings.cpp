#include <gtest/gtest.h>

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
