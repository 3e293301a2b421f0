/*
 * Checks the toolkit's constant tables and the string unit's constants against their expected
 * contents. Each table is filled by its Init function, which every test calls itself instead of
 * relying on test order. The death tests run in a child process, so they can see the state before
 * any Init call and after the unit-end functions clear the strings. The helpers turn raw arrays
 * and brace lists into vectors and split a GBK list at its commas, so whole tables compare in one
 * EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "toolkit/StrFuncs2012.h"
#include "toolkit/mq3sys_consts.h"
#include "toolkit/mq3sys_env.h"

namespace {

std::vector<TPoint> Points(const TPoint* First, size_t N) { return {First, First + N}; }

// Builds the expected points from brace pairs, so they compare with a copied table through
// TPoint's ==.
std::vector<TPoint> Points(std::initializer_list<std::pair<int, int>> XY)
{
    std::vector<TPoint> r;
    for (auto [x, y] : XY)
        r.push_back({x, y});
    return r;
}

// The fields of a list joined by ",", each decoded from GBK.
std::vector<std::u16string> DecodedFields(const std::string& List)
{
    std::vector<std::u16string> r;
    size_t start = 0;
    for (;;) {
        // On "a,b" the comma is found at 1 and "a" is taken. The search from 2 then returns npos,
        // and substr takes the rest, "b". An empty list yields one empty field, and a comma at
        // either end yields an empty field, which the field comparison in the list test would
        // catch.
        const size_t comma = List.find(',', start);
        r.push_back(AnsiToWide(List.substr(start, comma - start)));
        if (comma == std::string::npos)
            return r;
        start = comma + 1;
    }
}

} // namespace

// ---- Tables of the toolkit unit ----

TEST(NeighbourOffsets, HoldTheirPointsInOrder)
{
    InitNeighbourOffsets();
    const auto& t = NeighbourOffsets;
    // Each table's entries are compared in order, not as a set.
    EXPECT_EQ(Points(t.Block2x2Offsets, 4), Points({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(Points(t.Block3x3Offsets, 9),
              Points({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(Points(t.CentreNeighbourOffsets, 9),
              Points({{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}));
    EXPECT_EQ(Points(t.Block2x2RingOffsets, 12),
              Points({{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}, {2, 2},
                      {-1, 2}}));
}

TEST(NeighbourOffsets, RingSurroundsTheBlockWithoutRepeats)
{
    InitNeighbourOffsets();
    // Every ring point lies in the 4x4 square from -1 to 2 but outside the 2x2 block. Those are 16
    // - 4 = 12 cells, so 12 distinct points cover each ring cell exactly once.
    std::set<std::pair<int, int>> ring;
    for (const TPoint& p : NeighbourOffsets.Block2x2RingOffsets) {
        EXPECT_TRUE(p.X < 0 || p.X > 1 || p.Y < 0 || p.Y > 1) << p.X << "," << p.Y;   // outside the block
        EXPECT_TRUE(p.X >= -1 && p.X <= 2 && p.Y >= -1 && p.Y <= 2) << p.X << "," << p.Y;   // touching it
        ring.insert({p.X, p.Y});
    }
    EXPECT_EQ(ring.size(), 12u);
}

TEST(ColorTable, HoldsItsTwentyTwoColoursInOrder)
{
    InitColorTable();
    // 0x808080 (entries 6 and 11) and 0xC0C0C0 (entries 13 and 19) each appear twice, so the table
    // is not expected to hold distinct values.
    const TColor want[22] = {0xFFFFFF, 0x000000, 0x0000FF, 0x008000, 0xFF0000, 0xFFFF00, 0x808080, 0x000080,
                             0x00FF00, 0x00FFFF, 0xF0FBFF, 0x808080, 0xFF00FF, 0xC0C0C0, 0xA4A0A0, 0xC0DCC0,
                             0x800000, 0x008080, 0x800080, 0xC0C0C0, 0xF0CAA6, 0x808000};
    ASSERT_EQ(std::size(ColorTable), 22u);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(ColorTable[i], want[i]) << i;
    // red in the low byte: red is $0000FF, blue $FF0000
    EXPECT_EQ(ColorTable[2] & 0xFF, 0xFFu);
}

TEST(PunctTable, HoldsItsEntriesAsGbkBytes)
{
    InitPunctTable();
    // The count is checked apart from the array's 101 slots; entry 99 is still filled and 100 is
    // empty.
    EXPECT_EQ(PunctTableCount, 99);
    ASSERT_EQ(std::size(PunctTable), 101u);

    const struct {
        int index;
        const char* bytes;
    } exact[] = {
        {0, "\xA3\xBA"},                // ：
        {16, "\xA1\xA8"},               // 〃
        {17, ""},
        {35, "\x87\xE5"},               // 囧
        {36, "\xA1\xAA\xA1\xAA"},       // two em dashes
        {37, "\xA1\xA1"},               // ideographic space
        {39, "\x20\xA9\x49"},           // a blank, then ㊣
        {40, "\xA1\xBE"},               // 【
        {51, "\xA1\xAA"},               // em dash
        {93, "\x81\x5E"},               // 乛
        {94, "\xFE\x5D"},
        {95, "\xFE\x52"},
        {98, "\xFE\x5E"},
        {99, "\xFE\x75"},
        {100, ""},
    };
    for (const auto& e : exact)
        EXPECT_EQ(PunctTable[e.index], e.bytes) << e.index;

    // The runs of one character each, decoded back.
    const struct {
        int first;
        std::u16string chars;
    } runs[] = {
        {0, u"：，＇！ア、。、《》－？；！·＂〃"},
        {18, u"｀＇‘’“”〈〉〔〕．｜！…ˉ¨卍囧"},
        {38, u"～"},
        {40, u"【】⊙の︵︶★╲╱」「—∩▽ˇ『』≦≧●╭╮╰┛☆ヽの丄丅丗まㄖ﹖すでが丷丶灬乀乂卐丨乄阝乆乊乑りえたから乛"},
        {96, u"═﹎"},
    };
    // The k-th character of a run is expected at index first + k, as exactly two bytes. Entries 36
    // and 39 are four and three bytes long, so they are checked byte for byte instead.
    for (const auto& r : runs)
        for (size_t k = 0; k < r.chars.size(); ++k) {
            const std::string& entry = PunctTable[r.first + k];
            EXPECT_EQ(entry.size(), 2u) << r.first + k;
            EXPECT_EQ(AnsiToWide(entry), r.chars.substr(k, 1)) << r.first + k;
        }
}

TEST(WidePunctList, HoldsTheDoubleByteCharactersJoinedByCommas)
{
    const std::u16string source =
        u"◇◆≮≯＝=┇◣◢▓◤┃｜！－—│、★（），。“”：；∷·［］｛｝〗〖《》‖～『』｜…¨【】■△☆○●◎□▲№§℃‰?¤〓↓↑←→※＃＆＠＼︿＿￣―"
        u"♂♀⊙∵∴";
    // The source holds 79 characters. The ASCII '=' and '?' are dropped from the expected fields,
    // which leaves 77.
    ASSERT_EQ(source.size(), 79u);
    std::vector<std::u16string> want;
    for (char16_t c : source)
        if (c != u'=' && c != u'?')
            want.push_back(std::u16string(1, c));

    const std::string returned = InitWidePunctList();
    EXPECT_EQ(returned, WidePunctList);
    const std::vector<std::u16string> fields = DecodedFields(WidePunctList);
    EXPECT_EQ(fields.size(), 77u);
    EXPECT_EQ(fields, want);
    EXPECT_EQ(WidePunctList.substr(0, 5), "\xA1\xF3,\xA1\xF4");                        // ◇,◆
    EXPECT_EQ(WidePunctList.substr(WidePunctList.size() - 5), "\xA1\xDF,\xA1\xE0");   // ∵,∴
    // 77 two-byte fields plus 76 commas make 230 bytes, the size the environment test expects.
    EXPECT_EQ(WidePunctList.size(), 77u * 2 + 76);   // no comma at either end, none doubled
}

// These run in a fresh process, whatever ran before them in this one.
TEST(SysConstTablesDeathTest, FilledWhenTheEnvironmentIsFilled)
{
    // With the "threadsafe" style the child re-runs the test binary for only this test, so the
    // globals start from their static initial state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = PunctTableCount == 0 && PunctTable[0].empty() && WidePunctList.empty() && ColorTable[0] == 0 &&
                      NeighbourOffsets.Block3x3Offsets[8] == TPoint{};
            InitSysEnv();
            ok = ok && PunctTableCount == 99 && PunctTable[99] == "\xFE\x75" && WidePunctList.size() == 230 &&
                 ColorTable[0] == 0xFFFFFF && NeighbourOffsets.Block3x3Offsets[8] == (TPoint{2, 2}) &&
                 NeighbourOffsets.Block2x2RingOffsets[11] == (TPoint{-1, 2});
            FreeSysLists();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SysConstTablesDeathTest, UnitEndClearsTheStringsAndKeepsThePlainValues)
{
    // The fields are given text before DoneSysUnit so that their emptiness afterwards shows it
    // cleared them. The count, the colours and the offsets must keep their values.
    EXPECT_EXIT(
        {
            InitSysConsts();
            InitSysEnv();
            FreeSysLists();
            PvApp.Texts[0] = "a";
            PvApp.Texts[16] = "b";
            PvApp.Lists[0][0] = "c";
            PvApp.Lists[4][10] = "d";
            DoneSysUnit();
            bool ok = WidePunctList.empty() && PunctTableCount == 99 && ColorTable[21] == 0x808000 &&
                      NeighbourOffsets.CentreNeighbourOffsets[8] == (TPoint{-1, -1});
            for (const auto& p : PunctTable)
                ok = ok && p.empty();
            for (const auto& t : PvApp.Texts)
                ok = ok && t.empty();
            for (const auto& list : PvApp.Lists)
                for (const auto& t : list)
                    ok = ok && t.empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Constants of the string unit ----

TEST(StrFuncsConsts, WideConstantsGetTheirTextsAtUnitStart)
{
    InitStrFuncsConsts();

    ASSERT_EQ(FullWidthChars.size(), 95u);
    for (size_t i = 0; i < FullWidthChars.size(); ++i) {
        // Entry i holds U+FF00 + i; for example, i = 1 gives U+FF01. Entry 0 is the ideographic
        // space U+3000, and entry 14 is '。' where U+FF0E would fall.
        const char16_t want = i == 0 ? u'\u3000' : i == 14 ? u'。' : static_cast<char16_t>(0xFF00 + i);
        EXPECT_EQ(FullWidthChars[i], want) << i;
    }

    const struct {
        char16_t ascii, chinese;
    } pairs[22] = {{u'\\', u'、'}, {u'.', u'。'}, {u',', u'，'}, {u';', u'；'}, {u':', u'：'}, {u'?', u'？'},
                   {u'!', u'！'},  {u'_', u'＿'}, {u'-', u'—'},  {u'|', u'｜'}, {u'(', u'〔'}, {u')', u'〕'},
                   {u'[', u'［'},  {u']', u'］'}, {u'{', u'｛'}, {u'}', u'｝'}, {u'<', u'《'}, {u'>', u'》'},
                   {u'"', u'“'},   {u'"', u'”'},  {u'\'', u'‘'}, {u'\'', u'’'}};
    // Pairs 18 and 19, and pairs 20 and 21, share one ASCII quote each, so AsciiPunctChars holds
    // repeated characters.
    ASSERT_EQ(AsciiPunctChars.size(), 22u);
    ASSERT_EQ(ChinesePunctChars.size(), 22u);
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(AsciiPunctChars[i], pairs[i].ascii) << i;
        EXPECT_EQ(ChinesePunctChars[i], pairs[i].chinese) << i;
    }
    // Pins the dash of pair 8 to the code U+2014.
    EXPECT_EQ(ChinesePunctChars[8], u'\u2014');

    EXPECT_EQ(BoxDoubleChars, u"═║╔╗╚╝╠╣╦╩╬");
    EXPECT_EQ(BoxHeavyChars, u"━┃┏┓┗┛┣┫┳┻╋");
    EXPECT_EQ(BoxLightChars, u"─│┌┐└┘├┤┬┴┼");
}

TEST(StrFuncsConsts, BoxGroupsHoldEveryBoxCharacterOnceByShape)
{
    InitStrFuncsConsts();
    const struct {
        size_t size;
        std::u16string first;
    } groups[11] = {{6, u"─"}, {6, u"│"}, {4, u"┌"}, {4, u"┐"}, {4, u"└"}, {4, u"┘"},
                    {8, u"├"}, {8, u"┤"}, {8, u"┬"}, {8, u"┴"}, {16, u"┼"}};
    std::multiset<char16_t> seen;
    for (int g = 0; g < 11; ++g) {
        EXPECT_EQ(BoxDrawGroups[g].size(), groups[g].size) << g;
        EXPECT_EQ(BoxDrawGroups[g].substr(0, 1), groups[g].first) << g;
        seen.insert(BoxDrawGroups[g].begin(), BoxDrawGroups[g].end());
    }
    // The group sizes sum to 6 + 6 + 4·4 + 8·4 + 16 = 76 = 0x4C. That is the number of codes from
    // U+2500 to U+254B, and each of those codes must be seen exactly once, so the groups hold
    // nothing else.
    ASSERT_EQ(seen.size(), 0x4Cu);
    for (char16_t c = 0x2500; c <= 0x254B; ++c)
        EXPECT_EQ(seen.count(c), 1u) << std::hex << int(c);
    // the dashed forms stay with their line
    EXPECT_EQ(BoxDrawGroups[0], u"─━┄┅┈┉");
    EXPECT_EQ(BoxDrawGroups[1], u"│┃┆┇┊┋");
    // each light shape opens its group; the light cross is not among the heavy ones
    for (int g = 0; g < 11; ++g)
        EXPECT_EQ(BoxDrawGroups[g][0], BoxLightChars[g]) << g;
}

namespace {

bool OnlyByteConstantsHoldTexts()
{
    // The letters and digits are built by loops. Base64Chars adds "+/", and Utf7DirectChars adds
    // nine characters, for 62 + 9 = 71.
    std::string base64;
    for (char c = 'A'; c <= 'Z'; ++c)
        base64 += c;
    for (char c = 'a'; c <= 'z'; ++c)
        base64 += c;
    for (char c = '0'; c <= '9'; ++c)
        base64 += c;
    const std::string prefixes[6] = {"http://", "ftp://", "news:", "mailto:", "https://", "telnet:"};
    bool ok = Base64Chars == base64 + "+/" && Utf7DirectChars == base64 + "'(),-./:?" &&
              Utf7DirectChars.size() == 71 && Utf7OptionalChars == "!\"#$%&*;<=>@[]^_`{|}" &&
              Utf7SpaceChars == "\t\r\n ";
    for (int i = 0; i < 6; ++i)
        ok = ok && UrlSchemePrefixes[i] == prefixes[i];
    // The wide-string constants and working strings stay empty until InitStrFuncsConsts runs,
    // unlike the byte constants.
    return ok && FullWidthChars.empty() && ChinesePunctChars.empty() && BoxDrawGroups[10].empty() &&
           BoxLightChars.empty() && WideStrArray.empty() && WideStrText1.empty() && WideStrText2.empty();
}

} // namespace

TEST(StrFuncsConstsDeathTest, BeforeUnitStartOnlyTheByteConstantsHoldTexts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe child starts fresh, so no InitStrFuncsConsts call made earlier in this
    // process affects what it sees.
    EXPECT_EXIT(std::exit(OnlyByteConstantsHoldTexts() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(StrFuncsConstsDeathTest, UnitEndEmptiesEveryString)
{
    EXPECT_EXIT(
        {
            InitStrFuncsConsts();
            WideStrArray.push_back(u"x");
            WideStrText1 = u"y";
            WideStrText2 = u"z";
            DoneStrFuncsConsts();
            bool ok = FullWidthChars.empty() && AsciiPunctChars.empty() && ChinesePunctChars.empty() &&
                      BoxDoubleChars.empty() && BoxHeavyChars.empty() && BoxLightChars.empty() &&
                      Base64Chars.empty() && Utf7DirectChars.empty() && Utf7OptionalChars.empty() &&
                      Utf7SpaceChars.empty() && WideStrArray.empty() && WideStrText1.empty() &&
                      WideStrText2.empty();
            for (const auto& g : BoxDrawGroups)
                ok = ok && g.empty();
            for (const auto& p : UrlSchemePrefixes)
                ok = ok && p.empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
