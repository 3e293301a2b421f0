// The Big5/GB2312 code tables after start-up.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "codetables/Gb2Big5.h"
#include "support/TestSupport.h"

namespace {

int Big5Index(int code)
{
    const int lead = code >> 8, trail = code & 0xFF;
    return (lead - 0xA1) * 157 + (trail <= 0x7E ? trail - 0x40 : 63 + trail - 0xA1);
}

int GbIndex(int code) { return ((code >> 8) - 0xA1) * 94 + ((code & 0xFF) - 0xA1); }

bool IsBig5Code(int code)
{
    const int lead = code >> 8, trail = code & 0xFF;
    return lead >= 0xA1 && lead <= 0xF9 && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
}

bool IsGbCode(int code)
{
    const int lead = code >> 8, trail = code & 0xFF;
    return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

// One iconv handle per direction, opened once: opening is slow.
iconv_t Handle(const char* to, const char* from)
{
    static std::map<std::pair<std::string, std::string>, iconv_t> handles;
    iconv_t& h = handles[{to, from}];
    if (!h)
        h = iconv_open(to, from);
    return h;
}

// in -> out through iconv, whole or nothing.
bool Convert(const char* to, const char* from, std::string in, std::string& out)
{
    iconv_t cd = Handle(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* ip = in.data();
    char* op = buf;
    size_t il = in.size(), ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
        return false;
    out.assign(buf, sizeof buf - ol);
    return true;
}

// The one character of a double-byte code; 0 when the code does not decode
// to exactly one character.
char32_t Decode(int code, const char* charset)
{
    std::string out;
    if (!Convert("UTF-32LE", charset, {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}, out) ||
        out.size() != 4)
        return 0;
    const auto* u = reinterpret_cast<const unsigned char*>(out.data());
    return static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
}

// The double-byte code of a character; 0 when the set has none.
int Encode(char32_t c, const char* charset)
{
    std::string in(4, '\0'), out;
    for (int i = 0; i < 4; ++i)
        in[i] = static_cast<char>(c >> (8 * i));
    if (!Convert(charset, "UTF-32LE", in, out) || out.size() != 2)
        return 0;
    return static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]);
}

bool PrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// BIG5 leaves the ETEN rows to private use; BIG5-HKSCS decodes them.
char32_t DecodeBig5(int code)
{
    const char32_t c = Decode(code, "BIG5");
    return PrivateUse(c) ? Decode(code, "BIG5-HKSCS") : c;
}

class Gb2Big5 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBig5GbTables(); }
    static void TearDownTestSuite() { DoneGb2Big5(); }
};

TEST_F(Gb2Big5, IndexFormulasSkipTheBig5TrailGap)
{
    EXPECT_EQ(Big5Index(0xA140), 0);
    EXPECT_EQ(Big5Index(0xA17E), 62);
    EXPECT_EQ(Big5Index(0xA1A1), 63);
    EXPECT_EQ(Big5Index(0xA240), 157);
    EXPECT_EQ(Big5Index(0xFEFE), kBig5ToGbCount - 1);
    EXPECT_EQ(GbIndex(0xF7FE), kGbToBig5Count - 1);
    // Row A1 of Big5: index 62 is trail 7E, the small ﹚, index 63 trail A1,
    // the small ﹛; a gap misplaced by one would shift both.
    EXPECT_EQ(Big5ToGbTable[62], 0xA3A9);   // ）
    EXPECT_EQ(Big5ToGbTable[63], 0xA3FB);   // ｛
}

TEST_F(Gb2Big5, KnownCharacters)
{
    struct Case {
        int from, to;
    };
    const Case big5[] = {{0xA141, 0xA3AC}, {0xA4A4, 0xD6D0}, {0xADD3, 0xB8F6}, {0xB56F, 0xB7A2}, {0xBE76, 0xB7A2}};
    for (const Case& c : big5)
        EXPECT_EQ(Big5ToGbTable[Big5Index(c.from)], c.to) << std::hex << c.from;
    const Case gb[] = {{0xB0A1, 0xB0DA}, {0xB8F6, 0xADD3}, {0xB7A2, 0xB56F}, {0xCCA8, 0xBB4F}};
    for (const Case& c : gb)
        EXPECT_EQ(GbToBig5Table[GbIndex(c.from)], c.to) << std::hex << c.from;
}

TEST_F(Gb2Big5, LikeFormSymbols)
{
    EXPECT_EQ(Big5ToGbTable[Big5Index(0xA14D)], 0xA3AC);  // ﹐ small comma -> ，
    EXPECT_EQ(Big5ToGbTable[Big5Index(0xF9F9)], 0xA9A5);  // ═ double -> ━ heavy
    EXPECT_EQ(GbToBig5Table[GbIndex(0xA9A5)], 0xA2A4);    // and back, to the first ═
    EXPECT_EQ(GbToBig5Table[GbIndex(0xA9A4)], 0xA277);    // ─ light stays light
}

TEST_F(Gb2Big5, EveryEntryIsACodeOfTheOtherSetOrThePlaceholder)
{
    for (int i = 0; i < kBig5ToGbCount; ++i) {
        const int v = Big5ToGbTable[i];
        ASSERT_NE(v, 0) << i;
        if (v != kNoEquivalent) {
            ASSERT_TRUE(IsGbCode(v)) << i << " " << std::hex << v;
        }
    }
    for (int i = 0; i < kGbToBig5Count; ++i) {
        const int v = GbToBig5Table[i];
        ASSERT_NE(v, 0) << i;
        if (v != kNoEquivalent) {
            ASSERT_TRUE(IsBig5Code(v)) << i << " " << std::hex << v;
        }
    }
}

TEST_F(Gb2Big5, UndefinedRowsHoldThePlaceholder)
{
    for (int i = Big5Index(0xFA40); i < kBig5ToGbCount; ++i)
        ASSERT_EQ(Big5ToGbTable[i], kNoEquivalent) << i;
    for (int i = GbIndex(0xAAA1); i < GbIndex(0xB0A1); ++i)
        ASSERT_EQ(GbToBig5Table[i], kNoEquivalent) << i;
    EXPECT_EQ(Big5ToGbTable[kBig5ToGbCount - 1], kNoEquivalent);
    EXPECT_EQ(GbToBig5Table[kGbToBig5Count - 1], kNoEquivalent);   // F7FE, 齄: Big5 has no form of it
}

// A Big5 character that GB2312 holds maps to its own code there, whatever
// its simplified form; the other mapped entries go to other characters.
TEST_F(Gb2Big5, Big5CharactersThatGbHoldsMapToThemselves)
{
    int same = 0, other = 0;
    for (int lead = 0xA1; lead <= 0xF9; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1)
                continue;
            const int code = lead << 8 | trail;
            const int v = Big5ToGbTable[Big5Index(code)];
            const char32_t c = DecodeBig5(code);
            const int gb = c ? Encode(c, "GB2312") : 0;
            if (gb != 0) {
                ASSERT_EQ(v, gb) << std::hex << code;
                ASSERT_EQ(Decode(v, "GB2312"), c) << std::hex << code;
                ++same;
            } else if (v != kNoEquivalent) {
                ASSERT_NE(c, 0u) << "an undefined Big5 code holds a value: " << std::hex << code;
                ASSERT_NE(Decode(v, "GB2312"), 0u) << std::hex << code << " -> " << v;
                ++other;
            }
        }
    // About two thirds of the mapped entries are the same character.
    EXPECT_GT(same, other);
    EXPECT_GT(other, 0);
}

// A GB2312 character that Big5 holds maps to a Big5 code of the same
// character, although a traditional form exists (出 stays 出, not 齣); 台,
// which goes to 臺, is the one exception. Big5 here is plain Big5, without
// the ETEN and HKSCS rows that it reads as private use.
TEST_F(Gb2Big5, GbCharactersThatBig5HoldsMapToThemselves)
{
    std::map<char32_t, std::set<int>> big5Codes;
    for (int lead = 0xA1; lead <= 0xF9; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1)
                continue;
            if (const char32_t c = Decode(lead << 8 | trail, "BIG5"); c && !PrivateUse(c))
                big5Codes[c].insert(lead << 8 | trail);
        }
    const std::map<int, int> otherForm = {{0xCCA8, 0xBB4F}};   // 台 -> 臺
    int same = 0;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const int code = lead << 8 | trail;
            const int v = GbToBig5Table[GbIndex(code)];
            const char32_t c = Decode(code, "GB2312");
            const auto named = otherForm.find(code);
            if (named != otherForm.end()) {
                ASSERT_TRUE(big5Codes.count(c)) << std::hex << code;
                EXPECT_EQ(v, named->second) << std::hex << code;
                continue;
            }
            const auto own = big5Codes.find(c);
            if (!c || own == big5Codes.end())
                continue;
            ASSERT_TRUE(own->second.count(v)) << std::hex << code << " -> " << v;
            ++same;
        }
    EXPECT_GT(same, 4000);
    // The forms that a traditional-form dictionary would give instead.
    const struct {
        int gb, big5;
    } kept[] = {{0xB3F6, 0xA558}, {0xBCD2, 0xAE61}, {0xBBD8, 0xA65E}, {0xB2C5, 0xA47E}};   // 出 家 回 才
    for (const auto& k : kept)
        EXPECT_EQ(GbToBig5Table[GbIndex(k.gb)], k.big5) << std::hex << k.gb;
}

// Every mapped GB2312 entry decodes to its character or to another form of
// it, and both kinds occur.
TEST_F(Gb2Big5, GbEntriesDecodeToTheirCharacterOrAnotherForm)
{
    int same = 0, other = 0;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const int code = lead << 8 | trail;
            const int v = GbToBig5Table[GbIndex(code)];
            if (v == kNoEquivalent)
                continue;
            const char32_t c = Decode(code, "GB2312");
            ASSERT_NE(c, 0u) << "an undefined GB2312 code holds a value: " << std::hex << code;
            const char32_t to = DecodeBig5(v);
            ASSERT_NE(to, 0u) << std::hex << code << " -> " << v;
            if (to == c)
                ++same;
            else
                ++other;
        }
    EXPECT_GT(same, other);
    EXPECT_GT(other, 0);
    EXPECT_EQ(DecodeBig5(GbToBig5Table[GbIndex(0xCCA8)]), U'\u81FA');   // 臺
}

TEST_F(Gb2Big5, KanaOfTheEtenRowsMapToGbKana)
{
    // Big5 C6E7 is hiragana small a, GB2312 A4A1.
    EXPECT_EQ(DecodeBig5(0xC6E7), U'\u3041');
    EXPECT_EQ(Big5ToGbTable[Big5Index(0xC6E7)], 0xA4A1);
    // Plain Big5 reads C6E7 as a user-defined character, so the way back
    // has no equivalent.
    EXPECT_EQ(GbToBig5Table[GbIndex(0xA4A1)], kNoEquivalent);
}

// Every code that GB2312 -> Big5 gives is a character to a Big5 reader
// without the ETEN or HKSCS rows; a character that plain Big5 lacks goes to
// its traditional form.
TEST_F(Gb2Big5, GbEntriesArePlainBig5Characters)
{
    int mapped = 0, without = 0;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const int code = lead << 8 | trail;
            const int v = GbToBig5Table[GbIndex(code)];
            const char32_t own = Decode(code, "GB2312");
            if (v != kNoEquivalent) {
                const char32_t c = Decode(v, "BIG5");
                ASSERT_TRUE(c != 0 && !PrivateUse(c))
                    << std::hex << code << " -> " << v << " reads as U+" << static_cast<uint32_t>(c);
                ++mapped;
            } else if (own) {
                // Only a character that plain Big5 lacks goes without.
                const int b = Encode(own, "BIG5");
                ASSERT_TRUE(b == 0 || PrivateUse(Decode(b, "BIG5"))) << std::hex << code << " has " << b;
                ++without;
            }
        }
    // The generator's counts: 4,643 same characters, 2,116 + 17 traditional
    // forms, 1 named other form and 45 like-form symbols; of the 1,356
    // placeholders, 733 are codes that GB2312 leaves undefined.
    EXPECT_EQ(mapped, 6822);
    EXPECT_EQ(without, 1356 - 733);
    EXPECT_EQ(GbToBig5Table[GbIndex(0xB8D4)], 0xA9A3);   // 冈 -> 岡
    EXPECT_EQ(GbToBig5Table[GbIndex(0xB9E3)], 0xBC73);   // 广 -> 廣
}

TEST_F(Gb2Big5, ASecondStartUpLeavesTheTablesAlone)
{
    const uint16_t b = Big5ToGbTable[Big5Index(0xA4A4)];
    const uint16_t g = GbToBig5Table[GbIndex(0xB0A1)];
    Big5ToGbTable[Big5Index(0xA4A4)] = 1;
    GbToBig5Table[GbIndex(0xB0A1)] = 2;
    InitBig5GbTables();   // nested: counts up, fills nothing
    EXPECT_EQ(Big5ToGbTable[Big5Index(0xA4A4)], 1);
    EXPECT_EQ(GbToBig5Table[GbIndex(0xB0A1)], 2);
    DoneGb2Big5();
    EXPECT_EQ(Big5ToGbTable[Big5Index(0xA4A4)], 1);   // shut-down leaves them too
    Big5ToGbTable[Big5Index(0xA4A4)] = b;
    GbToBig5Table[GbIndex(0xB0A1)] = g;
}

// The committed data is what the generator makes from the installed
// packages (the source lines of the header name their versions, which may
// move on; from the counts on everything must agree).
TEST(Gb2Big5Generator, ReproducesTheCommittedData)
{
    if (std::system("command -v opencc_dict >/dev/null 2>&1 && test -r /usr/share/opencc/STCharacters.ocd2 "
                    "&& test -r /usr/share/unicode/Unihan_Variants.txt.bz2") != 0)
        GTEST_SKIP() << "opencc, libopencc-data or unicode-data not installed";
    TempDir dir;
    const std::string out = dir.Native("data.inc");
    const std::string cmd = std::string("/usr/bin/python3 ") + KQ_SOURCE_DIR + "/tools/gen_gb2big5.py '" + out +
                            "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto fromCounts = [](const std::string& text) {
        const size_t p = text.find("// Counts:");
        return p == std::string::npos ? std::string() : text.substr(p);
    };
    const std::string made = ReadNative(out);
    const std::string committed = ReadNative(std::string(KQ_SOURCE_DIR) + "/codetables/Gb2Big5Data.inc");
    ASSERT_FALSE(fromCounts(made).empty());
    EXPECT_TRUE(fromCounts(made) == fromCounts(committed));
}

} // namespace
