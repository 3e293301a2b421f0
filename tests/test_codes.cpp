/*
 * Tests the text and number conversions of the codes module and the conversions of paths between
 * GBK and UTF-8. Most strings passed in are GBK bytes. The exact conversions return false and
 * leave their output alone when a character cannot be carried across; NativePath, drive mapping
 * and IsPlainFileName turn that into a refusal, while the loose conversions put a "?" in its
 * place.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_codes.h"

TEST(Codes, IsSingleByteStr)
{
    EXPECT_TRUE(IsSingleByteStr(""));
    EXPECT_TRUE(IsSingleByteStr("abc"));
    EXPECT_TRUE(IsSingleByteStr("\x80"));             // the euro sign is one byte
    EXPECT_FALSE(IsSingleByteStr(U8("a中")));
}

TEST(Codes, StrToHtmlEntities)
{
    // Two-byte characters become decimal entities of their code point (中 is U+4E2D = 20013); ASCII
    // commas go and the ends are trimmed, while the full-width comma and ASCII &, < and quotes
    // stay as they are.
    const struct { std::string in; std::string out; } cases[] = {
        {U8("ab中"), "ab&#20013;"},
        {U8("中文"), "&#20013;&#25991;"},
        {U8("，"), "&#65292;"},
        {",a,", "a"},
        {"  x  ", "x"},
        {"a&b<\"c\">", "a&b<\"c\">"},
        {U8(", 中 ,"), " &#20013;"},
        {"\x80", "\x80"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToHtmlEntities(c.in), c.out) << AnsiToUtf8(c.in);
}

TEST(Codes, StrToHexCodes)
{
    // Each character becomes its code point in hex, joined by commas: two digits for a byte, four
    // for 中.
    const struct { std::string in; std::string out; } cases[] = {
        {"AB", "41,42"}, {U8("中"), "4E2D"}, {"\r\n", "0D,0A"}, {"", ""}, {U8("a中"), "61,4E2D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToHexCodes(c.in), c.out) << AnsiToUtf8(c.in);
}

TEST(Codes, IntToHexZeroPad)
{
    // Pins the padding: digit counts of zero or below pad nothing, -1 prints as its 32-bit pattern
    // FFFFFFFF, and the rows at 32, 33 and 40 digits fix the lengths that come back.
    const struct { int n, digits; const char* out; } cases[] = {
        {255, 2, "FF"}, {10, 2, "0A"}, {255, 6, "0000FF"}, {-1, 2, "FFFFFFFF"}, {0, 0, "0"},
        {0, 1, "0"}, {255, 0, "FF"}, {255, -4, "FF"}, {1, 32, "00000000000000000000000000000001"},
        {255, 40, "00000000000000FF"}, {255, 33, "00000000000000FF"}, {255, 10, "00000000FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToHexZeroPad(c.n, c.digits), c.out) << c.n << "," << c.digits;
}

TEST(Codes, HexStrToInt)
{
    // Hex digits with at most one trailing h or H; any other text gives 0, and nine digits keep
    // only the low 32 bits, so 123456789 reads as 0x23456789.
    const struct { const char* hex; int value; } cases[] = {
        {"1F", 31}, {"1fh", 31}, {"1FH", 31}, {"1FHH", 0}, {"0x1F", 0}, {"H", 0}, {"", 0},
        {"123456789", 0x23456789}, {"FFFFFFFF", -1}, {" 1F", 0}, {"-1", 0}, {"00ff", 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexStrToInt(c.hex), c.value) << c.hex;
}

TEST(Codes, HexToWideStr)
{
    // The result is the GBK bytes of a code point: 中 as two bytes, U+20AC as the single byte 0x80,
    // a code point GBK lacks as "?", and bad or empty hex as one NUL byte; 1F600 gives the same as
    // F600.
    const struct { const char* hex; std::string out; } cases[] = {
        {"4E2D", U8("中")}, {"41", "A"}, {"1F600", HexToWideStr("F600")}, {"zz", std::string(1, '\0')},
        {"", std::string(1, '\0')}, {"20AC", "\x80"}, {"0E01", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToWideStr(c.hex), c.out) << c.hex;
    EXPECT_EQ(HexToWideStr("4E2D").size(), 2u);
}

TEST(Codes, MinMaxAndPoints)
{
    EXPECT_EQ(VarMaxOf(3, 5), 5);
    EXPECT_EQ(VarMaxOf(5, 3), 5);
    EXPECT_EQ(VarMinOf(3, 5), 3);
    EXPECT_EQ(VarMinOf(5, 3), 3);
    EXPECT_EQ(VarMaxOf(-4, -4), -4);
    EXPECT_EQ(VarMinOf(-4, -4), -4);

    EXPECT_EQ(MakePoint(3, -4), (TPoint{3, -4}));
    EXPECT_TRUE(SamePointX({1, 2}, {1, 9}));
    EXPECT_FALSE(SamePointX({1, 2}, {2, 2}));
    EXPECT_TRUE(SamePointY({1, 2}, {7, 2}));
    EXPECT_FALSE(SamePointY({1, 2}, {1, 3}));
}

TEST(Codes, StrToPointXY)
{
    // Parentheses and blanks around the numbers are allowed; a missing or non-numeric part gives
    // 0, a third part sets y to 0, and a fraction or a trailing sign throws.
    const struct { const char* s; TPoint p; } cases[] = {
        {"(12,-7)", {12, -7}}, {"12,-7", {12, -7}}, {" 3 , 4 ", {3, 4}}, {"12", {12, 0}},
        {"a,b", {0, 0}}, {"1,2,3", {1, 0}}, {"", {0, 0}}, {"((-1)),(2)", {-1, 2}}, {",5", {0, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToPointXY(c.s), c.p) << c.s;
    EXPECT_THROW(StrToPointXY("1.5,2"), EConvertError);
    EXPECT_THROW(StrToPointXY("1,2-"), EConvertError);
}

// Paths: a character that GBK cannot hold, or bytes that start no GBK
// character, never turn into a "?" that names another file.
TEST(PathCodes, ALostCharacterIsAnErrorNeverAQuestionMark)
{
    const struct {
        std::string gbk;
        bool held;
        std::string native;
    } ansi[] = {
        {"plain/a?b", true, "plain/a?b"},
        {U8("墨/乗"), true, "墨/乗"},
        {"a\x81", false, ""},        // a lead byte at the end
        {"a\x81 b", false, ""},      // a lead byte before no trail byte
    };
    for (const auto& c : ansi) {
        // The sentinel shows that the output is written only on success.
        std::string out = "untouched";
        EXPECT_EQ(AnsiToUtf8Exact(c.gbk, out), c.held) << c.native;
        EXPECT_EQ(out, c.held ? c.native : "untouched");
        EXPECT_EQ(NativePath("Z:\\tmp\\" + c.gbk), c.held ? "/tmp/" + c.native : "") << c.native;
    }
    const struct {
        std::string utf8;
        bool held;
    } utf8[] = {{"/home/jorg/app", true}, {"/home/墨/app", true}, {"/home/jörg/app", false},
                {"/home/\xC3/app", false}, {"/home/\U0001F600", false}};
    for (const auto& c : utf8) {
        std::string out;
        // ö and the emoji have no GBK form and \xC3 is a cut UTF-8 sequence, so each fails.
        EXPECT_EQ(Utf8ToAnsiExact(c.utf8, out), c.held) << c.utf8;
        EXPECT_EQ(FolderHeldInGbk(c.utf8), c.held) << c.utf8;
        if (c.held) {
            // A held folder must come back unchanged through GBK.
            EXPECT_EQ(AnsiToUtf8(out), c.utf8);
        }
    }
    // The loose conversions of texts keep their "?".
    EXPECT_EQ(Utf8ToAnsi("jörg"), "j?rg");
    EXPECT_EQ(AnsiToUtf8("a\x81"), "a?");
}

// A drive mapped to a folder GBK cannot name is refused, one by one and in
// a list; the folders a list holds are told apart for the start-up check.
TEST(PathCodes, DriveFoldersMustBeHeldInGbk)
{
    // A mapped folder that GBK cannot name makes paths on that drive come back empty.
    MapDrive('d', "/tmp/jörg");
    EXPECT_EQ(NativePath("d:\\00t\\n01.txt"), "");
    MapDrives("d=/tmp/jörg;e=/tmp/墨");
    EXPECT_EQ(NativePath("d:\\x"), "");
    EXPECT_EQ(NativePath("e:\\x"), "/tmp/墨/x");
    // Entries are checked in list order and the first folder GBK cannot hold is returned; a list
    // without one gives an empty string.
    EXPECT_EQ(FirstUnheldDriveFolder("e=/tmp/墨;d=/tmp/jörg;f=/tmp/x"), "/tmp/jörg");
    EXPECT_EQ(FirstUnheldDriveFolder("e=/tmp/墨;f=/tmp/x"), "");
    MapDrive('e', "");
}

// The picture stage refuses a picture name with bytes that start no GBK
// character, as it refuses other names that are no plain file name.
TEST(PathCodes, PictureNameWithBrokenGbkIsNoPlainFileName)
{
    for (const std::string bad : {"a\x81", "a\x81 b", "\xFE\x7F"})
        EXPECT_FALSE(IsPlainFileName(bad)) << AnsiToUtf8(bad);
    EXPECT_TRUE(IsPlainFileName(U8("墨")));
}
