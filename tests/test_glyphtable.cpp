#include <gtest/gtest.h>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"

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

} // namespace
