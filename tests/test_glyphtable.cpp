#include <gtest/gtest.h>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

struct GlyphCase {
    const char* line;   // UTF-8
    int index;
    const char* indexText;
    const char* field2;
    const char* glyphName;
    const char* picName;
    const char* text;   // UTF-8
};

const GlyphCase kCases[] = {
    {"12=a,uni4E00,uni4E00,一", 12, "0012", "a", "uni4E00", "uni4E00", "一"},
    {"  12 =  a , uni4E00 ,\tuni4E00 , 一 , extra, more", 12, "0012", "a", "uni4E00", "uni4E00", "一"},
    {"0012=a,b,c,d", 12, "0012", "a", "b", "c", "d"},
    // The comma glyph, as generated (empty fourth and fifth parts) and with any text.
    {"13=x,comma,comma,,", 13, "0013", "x", "comma", "comma", ","},
    {"13=x,comma,comma,abc", 13, "0013", "x", "comma", "comma", ","},
    {"13=", 13, "0013", "", "", "", ","},
    {"14=x,a,b,", 14, "0014", "x", "a", "b", ""},
    {"7=f,uni0020", 7, "0007", "f", "uni0020", "", ""},
    {"5=f,space,,<nil>", 5, "0005", "f", "space", "", "<nil>"},
    {"5=f,space,,  <nil>  ", 5, "0005", "f", "space", "", "<nil>"},
    {"5=f,x,x,<NIL>", 5, "0005", "f", "x", "x", "<NIL>"},
    {"abc", 0, "0000", "", "", "", ""},
    {"  42  ", 42, "0042", "", "", "", ""},
    {"x1=a,b,c,d", 0, "0000", "a", "b", "c", "d"},
    {"=a,b,c,d", 0, "0000", "a", "b", "c", "d"},
    {"", 0, "0000", "", "", "", ""},
    {"12345=a,b,c,d", 12345, "2345", "a", "b", "c", "d"},
    {"-5=a,b,c,d", -5, "00-5", "a", "b", "c", "d"},
    {"+8=a", 8, "0008", "a", "", "", ""},
    {"1=a=b,c", 1, "0001", "a=b", "c", "", ""},
};

TEST(ParseGlyphSign, Table)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        const TTtfGSgn g = ParseGlyphSign(U8(c.line));
        EXPECT_EQ(g.Index, c.index);
        EXPECT_EQ(g.IndexText, c.indexText);
        EXPECT_EQ(g.Field2, c.field2);
        EXPECT_EQ(g.GlyphName, c.glyphName);
        EXPECT_EQ(g.PicName, c.picName);
        EXPECT_EQ(g.Text, U8(c.text));
    }
}

TEST(ParseGlyphSign, IndexTextReadsBack)
{
    for (int i : {0, 7, 99, 1234}) {
        const TTtfGSgn g = ParseGlyphSign(ParseGlyphSign(std::to_string(i) + "=a").IndexText + "=a");
        EXPECT_EQ(g.Index, i);
    }
}

TEST(ParseGlyphSign, IndexThatPassesTheDigitTestButIsNoIntegerRaises)
{
    for (const char* line : {"1.5=a,b,c,d", "1-2=a", "2147483648=a", "+-.7=x"}) {
        SCOPED_TRACE(line);
        try {
            ParseGlyphSign(line);
            FAIL() << "no conversion error";
        } catch (const EConvertError& e) {
            const std::string head(line, std::string(line).find('='));
            EXPECT_EQ(e.Message(), "'" + head + "' is not a valid integer value");
        }
    }
}

// A list file saved as UTF-8 with the byte-order mark (as editors save
// "UTF-8 with BOM") is read as UTF-8: the lines hold the same GBK text as
// the file saved in GBK, where a GBK reading would give other characters
// (the mark and 中 as 鍩, 稿...).
TEST(ListFiles, AFileMarkedAsUtf8IsReadAsUtf8)
{
    TempProgramFolder app;
    const std::string mark = "\xEF\xBB\xBF";
    for (const char* name : {"tool/kq2012gdat.dat", "tool/kq2012.ini"}) {
        SCOPED_TRACE(name);
        WriteNative(app.Native(name), mark + "20=4E2D,uni4E2D,uni4E2D,中\r\ncnam=墨岚宋体\nq_y0=-4\r\n");
        TStringList list;
        LoadListFile(name, list, 1);
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(ParseGlyphSign(list[0]).Text, U8("中"));
        EXPECT_EQ(ListValueStr(list, "cnam"), U8("墨岚宋体"));
        EXPECT_EQ(ListValueInt(list, "q_y0"), -4);
    }
    // The same bytes without the mark are GBK, as ever.
    WriteNative(app.Native("tool/gbk.dat"), U8("20=4E2D,uni4E2D,uni4E2D,中"));
    TStringList gbk;
    LoadListFile("tool\\gbk.dat", gbk, 1);
    ASSERT_EQ(gbk.Count(), 1);
    EXPECT_EQ(ParseGlyphSign(gbk[0]).Text, U8("中"));
}

// What the program's GBK text cannot hold, or bytes that are no UTF-8, are
// refused with an error that names the file, the line and why; the list
// is left empty.
TEST(ListFiles, AMarkedFileThatGbkCannotHoldIsRefused)
{
    TempProgramFolder app;
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {mark + "1=a,b,c,中\r\n2=0,u20000,u20000,\xF0\xA0\x80\x80\r\n", "line 2 holds U+20000, a character"},
        {mark + "1=a,b,c,d\r\n\r\n3=a,b,c,\xF0\x9F\x98\x80\r\n", "line 3 holds U+1F600, a character"},
        {mark + "1=a,b,c,\xE4\xB8\r\n", "line 1 is not UTF-8 text"},
        {mark + "1=a,b,c,\xD6\xD0\r\n", "line 1 is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteNative(app.Native("tool/kq2012gdat.dat"), c.bytes);
        TStringList list;
        list.Add("before");
        try {
            LoadListFile("tool\\kq2012gdat.dat", list, 1);
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("\"" + app.Native("tool/kq2012gdat.dat") + "\""), std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
        }
        EXPECT_EQ(list.Count(), 0);
    }
}

} // namespace
