// The developer's tools: the glyph data table made from a glyph list on
// drive D:, and the self-test's log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// A table file as the list routines save it: every line and then one more
// CR LF after the last.
std::string TableText(const std::vector<std::string>& lines)
{
    std::string t;
    for (const std::string& l : lines)
        t += l + "\r\n";
    return t + "\r\n";
}

// Drive D: mapped to a folder of its own holding 00t\, unmapped afterwards.
class DevTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        MapDrive('d', drive.Path());
        MakeDirNative(drive.Native("00t"));
    }
    void TearDown() override
    {
        MapDrive('d', "");
        MainWindowMemo = nullptr;
    }
    void WriteList(const std::string& text) { WriteNative(drive.Native("00t/n01.txt"), text); }
    std::string Output() const { return ReadNative(drive.Native("00t/n01c.txt")); }

    TempProgramFolder program;
    TempDir drive;
};

TEST_F(DevTools, GlyphListBecomesATable)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        // drawn: the picture name becomes the glyph name, the text the character
        {"1=0,uni4E00,x,y", "0001=0,uni4E00,uni4E00," + U8("一")},
        // no installed font draws this private-use code; the surface was
        // cleared after the line before, so its ink does not count
        {"2=0,uniE001,x,y", "0002=0,uniE001,,<nil>"},
        // "uni" is looked for in lower case but removed in any case
        {"3=0,uniUNI4E00,x,y", "0003=0,uniUNI4E00,uniUNI4E00," + U8("一")},
        {"4=0,UNI4E00,p,t", "0004=0,UNI4E00,p,t"},
        {" 7 = 0020 , space , sp , t ", "0007=0020,space,sp,t"},
        // a fifth field and everything after it is lost
        {"5=0,name,pic,text,more,rest", "0005=0,name,pic,text"},
        {"13=002C,comma,comma,x", "0013=002C,comma,comma,,"},
        {"abc", "0000=,,,"},
        {"x9=0,g,p,t", "0000=0,g,p,t"},
        // not a hexadecimal number: the character of code 0, which leaves no ink
        {"8=0,uniZZ,x,y", "0008=0,uniZZ,,<nil>"},
    };
    std::string in = "\r\n*\r\n";
    for (const Case& c : cases)
        in += c.in + "\r\n  *  \r\n\r\n";
    WriteList(in);

    MakeGlyphDataTable();

    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.out);
    EXPECT_EQ(AnsiToUtf8(Output()), AnsiToUtf8(TableText(expected)));
    EXPECT_EQ(ReadNative(drive.Native("00t/n01.txt")), in);   // the list is only read
}

// A missing list ends the run with an error naming it; the table made last
// time stays as it was.
TEST_F(DevTools, MissingListRaisesAnErrorNamingItAndKeepsTheTable)
{
    WriteNative(drive.Native("00t/n01c.txt"), "0001=old,line,,\r\n");
    try {
        MakeGlyphDataTable();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(drive.Native("00t/n01.txt")), std::string::npos) << e.what();
    }
    EXPECT_EQ(Output(), "0001=old,line,,\r\n");
}

TEST_F(DevTools, UnwritableTableRaisesAFileErrorNamingThePath)
{
    WriteList("1=0,g,p,t\r\n");
    MakeDirNative(drive.Native("00t/n01c.txt"));   // a folder where the table goes
    try {
        MakeGlyphDataTable();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("n01c.txt"), std::string::npos) << e.what();
    }
}

// Drive D: not mapped: the list cannot be there, and the error names it.
TEST_F(DevTools, UnmappedDriveRaisesAnErrorNamingTheList)
{
    MapDrive('d', "");
    try {
        MakeGlyphDataTable();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("d:\\00t\\n01.txt"), std::string::npos) << e.what();
    }
}

// Eight steps, seven of them log calls; the counter runs on from its value.
TEST_F(DevTools, SelfTestLogsSevenEntriesEndingInTstOk)
{
    TMemoryMemo memo;
    MainWindowMemo = &memo;
    WriteList("1=0,uni4E00,x,y\r\n");
    SysEnv.LogCounter = 41;

    RunSelfTest();

    const std::string s = U8("，。：=‘。2012设计体sjt001");
    const std::vector<std::string> expected = {
        "42# tst",
        "43# &#22696;&#23706;2012&#35774;&#35745;&#20307;sjt001",
        "44# " + s,
        "&#65292;&#12290;&#65306;=&#8216;&#12290;2012&#35774;&#35745;&#20307;sjt001",
        "45# " + s,
        "FF0C,3002,FF1A,3D,2018,3002,32,30,31,32,8BBE,8BA1,4F53,73,6A,74,30,30,31",
        "46# 01ce," + U8("ǎ"),
        "47# 203b," + U8("※"),
        "48# ",
        "",
        "tst ok",
    };
    ASSERT_EQ(memo.Lines.Count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(memo.Lines[static_cast<int>(i)], expected[i]) << i;
    EXPECT_EQ(Output(), TableText({"0001=0,uni4E00,uni4E00," + U8("一")}));
}

TEST_F(DevTools, SelfTestStopsBeforeTstOkWhenTheListIsMissing)
{
    TMemoryMemo memo;
    MainWindowMemo = &memo;
    MapDrive('d', "");
    SysEnv.LogCounter = 0;
    EXPECT_THROW(RunSelfTest(), Exception);
    EXPECT_EQ(SysEnv.LogCounter, 6);
    EXPECT_EQ(memo.Lines[memo.Lines.Count() - 1], "6# 203b," + U8("※"));
}

} // namespace
