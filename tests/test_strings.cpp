/*
 * Tests the byte-string helpers that the rest of the program parses settings and tables with:
 * number parsing and formatting, trimming, searching, replacing, file names, list cleanup, random
 * letters and date text. Each test is a table of inputs and exact outputs, so the expected strings
 * spell out every edge the helpers keep. Positions are 1-based, with 0 for no hit, and all
 * matching ignores ASCII case only. The GBK cases show that the helpers work byte by byte and so
 * see a character's second byte as ASCII.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_strings.h"

namespace {

using Lines = std::vector<std::string>;

// Gives the list's lines as a vector so EXPECT_EQ can compare them with a Lines literal.
Lines LinesOf(const TStrings& l) { return l.Lines(); }

// GBK characters whose second byte is an ASCII sign or letter.
const std::string kBar = U8("亅");      // 81 7C: second byte "|"
const std::string kBackslash = U8("乗"); // 81 5C: second byte "\"
const std::string kCapA = U8("華");      // C8 41: second byte "A"
const std::string kSmallA = U8("萢");    // C8 61: the same with "a"

} // namespace

// Any non-empty run of digits, signs and dots counts, in any order, as "1-2" and "1.2.3" show; a
// lone sign, a blank, a letter or a byte above 0x7F refuses.
TEST(Numbers, IsNumberStr)
{
    const struct { const char* s; bool number; } cases[] = {
        {"12", true}, {"-12", true}, {"1.5", true}, {"1-2", true}, {"1.2.3", true}, {"+-.7", true},
        {"", false}, {"-", false}, {" 12", false}, {"12a", false}, {"$1A", false}, {"\xA3\xB1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNumberStr(c.s), c.number) << c.s;
}

TEST(Numbers, StrToIntZ)
{
    // Text that is not number-like quietly gives 0, even with one blank beside the digits;
    // blank-only text also gives 0.
    const struct { const char* s; int value; } cases[] = {
        {"", 0}, {"   ", 0}, {"12", 12}, {"+12", 12}, {"-12", -12}, {"007", 7},
        {" 12", 0}, {"12 ", 0}, {"12a", 0}, {".", 0}, {"-", 0},
        {"-2147483648", INT_MIN}, {"2147483647", INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntZ(c.s), c.value) << c.s;

    // These pass IsNumberStr or overflow by one, as "2147483648" is INT_MAX + 1, yet are no
    // integer: they raise instead of giving 0.
    for (const char* bad : {"2147483648", "-2147483649", "1-2", "1.5", "+-.7", "5-"}) {
        try {
            StrToIntZ(bad);
            ADD_FAILURE() << bad << " converted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

TEST(Numbers, SplitFirstInt)
{
    // The trimmed head before the first delimiter is read as StrToIntZ reads it, so "x" gives 0,
    // and the trimmed rest is left in s; with no delimiter the whole text is the head.
    const struct { const char* in; int value; const char* rest; } cases[] = {
        {" 7 = a ", 7, "a"}, {"x=1", 0, "1"}, {"5", 5, ""}, {"=9", 0, "9"}, {"", 0, ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(SplitFirstInt("=", s), c.value) << c.in;
        EXPECT_EQ(s, c.rest) << c.in;
    }
    std::string s = "1.5=x";
    EXPECT_THROW(SplitFirstInt("=", s), EConvertError);
}

TEST(Numbers, IntegerTexts)
{
    EXPECT_EQ(IntToStrTrim(0), "0");
    EXPECT_EQ(IntToStrTrim(INT_MIN), "-2147483648");

    // Only the last Width characters are kept, so 12345 at 4 gives "2345"; the sign counts as a
    // character; Width 0 or below gives ""; Width is capped at 17.
    const struct { int n, width; const char* out; } pads[] = {
        {7, 4, "0007"}, {12345, 4, "2345"}, {-5, 4, "00-5"}, {7, 0, ""}, {7, -3, ""},
        {7, 17, "00000000000000007"}, {7, 20, "00000000000000007"},
    };
    for (const auto& c : pads)
        EXPECT_EQ(IntToStrZeroPad(c.n, c.width), c.out) << c.n << "," << c.width;

    // Groups of three are counted from the right with the sign kept outside, INT_MIN included.
    const struct { int n; const char* out; } groups[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
        {-999, "-999"}, {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& c : groups)
        EXPECT_EQ(IntToStrThousands(c.n), c.out) << c.n;
}

TEST(Trimming, TrimAndCharRuns)
{
    // The explicit length keeps the trailing NUL in the string; control bytes such as 0x01 and NUL
    // are trimmed like blanks.
    EXPECT_EQ(Trim(std::string("\x01 \t a b \r\n\0", 11)), "a b");
    EXPECT_EQ(Trim("\xA1\xA1x"), "\xA1\xA1x");   // a full-width blank is no blank
    std::string t;
    EXPECT_FALSE(TrimNotEmpty(" \t ", t));
    EXPECT_TRUE(TrimNotEmpty(" a ", t));
    EXPECT_EQ(t, "a");

    // Outer blanks go before the run of Ch characters is cut, so " ,a,, " loses both; blanks the
    // cut uncovers stay, as ", a ," cut on the left gives " a ,". Ch is a set, and an empty one
    // trims blanks only.
    const struct { const char* s; const char* ch; const char* left; const char* right; const char* both; } cases[] = {
        {"\\\\pic\\\\", "\\", "pic\\\\", "\\\\pic", "pic"},
        {" ,a,, ", ",", "a,,", ",a", "a"},
        {", a ,", ",", " a ,", ", a ", " a"},
        {",,,", ",", "", "", ""},
        {" x ", "", "x", "x", "x"},
        {"--a", "-+", "a", "--a", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimCharLeft(c.s, c.ch), c.left) << c.s;
        EXPECT_EQ(TrimCharRight(c.s, c.ch), c.right) << c.s;
        EXPECT_EQ(TrimCharBoth(c.s, c.ch), c.both) << c.s;
    }
}

TEST(Searching, PosCIAndPosFrom)
{
    // An empty Sub gives 0. Case folding is ASCII only, so 0xC3 does not match 0xE3. "[" is taken
    // literally, not as a pattern.
    const struct { const char* sub; const char* s; int pos; } cases[] = {
        {"B", "abc", 2}, {"", "abc", 0}, {"abc", "", 0}, {"ABCD", "abc", 0},
        {"bC", "ABCbc", 2}, {"[", "a[b", 2}, {"\xC3", "a\xE3", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosCI(c.sub, c.s), c.pos) << c.sub << " in " << c.s;

    // The search starts at the 1-based index itself; a start past the end, or one leaving too few
    // bytes for Sub, gives 0.
    EXPECT_EQ(PosFrom(3, "abcabc", "A"), 4);
    EXPECT_EQ(PosFrom(1, "abcabc", "A"), 1);
    EXPECT_EQ(PosFrom(6, "abcabc", "C"), 6);
    EXPECT_EQ(PosFrom(7, "abcabc", "a"), 0);
    EXPECT_EQ(PosFrom(5, "abcabc", "bc"), 5);
    EXPECT_EQ(PosFrom(6, "abcabc", "bc"), 0);
}

TEST(Searching, SplitFirstAndLast)
{
    // The delimiter is matched case-insensitively, as "AB" cuts "xaby". Head is always
    // overwritten; with no hit or an empty delimiter it takes the whole trimmed text and s becomes
    // empty.
    const struct { const char* delim; const char* in; const char* head; const char* rest; } first[] = {
        {",", "a, b ,c", "a", "b ,c"}, {",", "abc", "abc", ""}, {"AB", "xaby", "x", "y"},
        {",", ",x", "", "x"}, {"", " a,b ", "a,b", ""}, {",", "", "", ""},
    };
    for (const auto& c : first) {
        std::string s = c.in, head = "junk";
        SplitFirst(c.delim, s, head);
        EXPECT_EQ(head, c.head) << c.in;
        EXPECT_EQ(s, c.rest) << c.in;
    }

    // The last hit is used: in "xaaay" the later "aa" begins at the fourth byte, leaving "xa" and
    // "y". With no hit the whole text goes to Tail.
    const struct { const char* delim; const char* in; const char* rest; const char* tail; } last[] = {
        {".", "a.b.c", "a.b", "c"}, {".", "abc", "", "abc"}, {"\\", "x\\", "x", ""},
        {"aa", "xaaay", "xa", "y"}, {"B", " a b c ", "a", "c"}, {"", "a.b", "", "a.b"},
    };
    for (const auto& c : last) {
        std::string s = c.in, tail = "junk";
        SplitLast(c.delim, s, tail);
        EXPECT_EQ(s, c.rest) << c.in;
        EXPECT_EQ(tail, c.tail) << c.in;
    }
}

TEST(Searching, StrBetween)
{
    // Gives the trimmed text between the first opener and the first closer after it; a missing
    // closer, or one only before the opener, gives "". The markers are matched ignoring case.
    const struct { const char* s; const char* out; } cases[] = {
        {"x[ a ]y", "a"}, {"x[a", ""}, {"a]b[c", ""}, {"[]", ""}, {"[a]b]", "a"}, {"<q_A> x <Q_b>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrBetween(c.s, "[", "]"), c.out) << c.s;
    EXPECT_EQ(StrBetween("v <NAM> ok </nam> w", "<nam>", "</NAM>"), "ok");
}

TEST(Replacing, ReplaceAt)
{
    // Index is 1-based and Count bytes go from there: 2,3 on "abcdef" drops "bcd". Index 0 inserts
    // in front without deleting, an index past the end appends, a Count of 0 or below only
    // inserts, and a large Count cuts to the end.
    const struct { const char* s; const char* nw; int index, count; const char* out; } cases[] = {
        {"abcdef", "XY", 2, 3, "aXYef"}, {"abc", "X", 0, 2, "Xabc"}, {"abc", "X", 4, 1, "abcX"},
        {"abc", "X", 9, 1, "abcX"}, {"abc", "X", 2, 0, "aXbc"}, {"abc", "X", 2, -1, "aXbc"},
        {"abc", "X", 2, 99, "aX"}, {"abc", "", 1, 3, ""}, {"", "X", 1, 1, "X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAt(c.s, c.nw, c.index, c.count), c.out) << c.s << " " << c.index << "," << c.count;
}

TEST(Replacing, ReplaceStr)
{
    // Each hit is replaced left to right, and the search goes on behind the inserted New. So "a"
    // to "aa" ends, and "aabb" keeps the "ab" that its replacement joins. An empty Old changes
    // nothing.
    const struct { const char* s; const char* old; const char* nw; const char* out; } cases[] = {
        {"abc", "", "x", "abc"}, {"", "a", "b", ""}, {"xAb-ab", "ab", "", "x-"}, {"aA", "a", "-", "--"},
        {"aaa", "aa", "b", "ba"}, {"a", "a", "aa", "aa"}, {"aabb", "ab", "", "ab"}, {"aXa", "x", "-", "a-a"},
        {"1#2#3", "#", "\r\n", "1\r\n2\r\n3"}, {"ab", "abc", "x", "ab"}, {"ABAB", "ab", "xAbx", "xAbxxAbx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceStr(c.s, c.old, c.nw), c.out) << c.s;
        EXPECT_EQ(ReplaceAllCI(c.s, c.old, c.nw), c.out) << c.s;
    }
    // Passes repeat until Old is gone, so "aabb" falls to "ab" and then to "".
    EXPECT_EQ(ReplaceStrRepeat("aabb", "ab", ""), "");
    EXPECT_EQ(ReplaceStrRepeat("\"\"a\"b\"", "\"", ""), "ab");
    // "AXA" still holds Old ignoring case, yet it stays, since New matches Old.
    EXPECT_EQ(ReplaceStrRepeat("aXa", "a", "A"), "AXA");
    // A longer New that holds Old would never settle: it is applied once.
    EXPECT_EQ(ReplaceStrRepeat("xa", "a", "aa"), "xaa");
}

// The one-pass replacement against the step-by-step definition: replace at
// the hit, search again from the byte behind the inserted New.
TEST(Replacing, ReplaceStrMatchesStepwiseDefinition)
{
    // p is 0 once no hit is left, which ends the loop.
    auto stepwise = [](const std::string& s, const std::string& old, const std::string& nw) {
        std::string text = s;
        int p = PosCI(old, text);
        while (p > 0) {
            text = ReplaceAt(text, nw, p, static_cast<int>(old.size()));
            p = PosFrom(p + static_cast<int>(nw.size()), text, old);
        }
        return text;
    };
    // The fixed seed repeats any failure. Four letters in two cases make overlapping and case-only
    // hits common, and words run from 0 to maxLen bytes, so an empty Old is tried too.
    std::mt19937 rng(12345);
    auto word = [&](int maxLen) {
        std::string w(rng() % (maxLen + 1), ' ');
        for (char& c : w)
            c = "aAbB"[rng() % 4];
        return w;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string s = word(12), old = word(3), nw = word(3);
        ASSERT_EQ(ReplaceStr(s, old, nw), stepwise(s, old, nw)) << s << " / " << old << " / " << nw;
    }
}

TEST(FileNames, LowerNameExtAndChange)
{
    // The name is what follows the last "\" or ":", lower-cased, with anything after a blank kept.
    // The extension runs from the last dot in that name, so a dot in a folder such as "a.d\\"
    // gives none.
    const struct { const char* name; const char* file; const char* ext; } cases[] = {
        {"C:\\Prog\\Browser.EXE -x", "browser.exe -x", ".exe -x"},
        {"pic\\A.BMP", "a.bmp", ".bmp"},
        {"a.d\\file", "file", ""},
        {"file.", "file.", "."},
        {"c:File.Txt", "file.txt", ".txt"},
        {"NoExt", "noext", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LowerFileName(c.name), c.file) << c.name;
        EXPECT_EQ(LowerFileExt(c.name), c.ext) << c.name;
    }

    // The name is trimmed first, and an empty extension drops the last one.
    const struct { const char* name; const char* ext; const char* out; } change[] = {
        {"pic\\a.bmp", ".png", "pic\\a.png"}, {"abc", ".x", ".x"}, {" a.b ", ".c", "a.c"},
        {"a.d\\file", ".x", "a.x"}, {"a.b.c", "", "a.b"},
    };
    for (const auto& c : change)
        EXPECT_EQ(ChangeFileExtStr(c.name, c.ext), c.out) << c.name;
}

TEST(Gbk, SecondBytesAreSeenByteByByte)
{
    // Cut by a split at "|" and found by a search for "|".
    TStringList l;
    StrToList("x" + kBar + "y", '|', l);
    // The split leaves the character's first byte alone at the end of the first line.
    EXPECT_EQ(LinesOf(l), (Lines{"x\x81", "y"}));
    EXPECT_EQ(PosCI("|", kBar), 2);

    // A capital second byte is lower-cased, turning one character into another.
    EXPECT_EQ(LowerFileExt("a." + kCapA), "." + kSmallA);
    EXPECT_EQ(LowerFileName(kCapA + ".TXT"), kSmallA + ".txt");
    EXPECT_EQ(PosCI(kSmallA, "x" + kCapA), 2);

    // The file-name functions do not take a "\" second byte for a separator.
    EXPECT_EQ(LowerFileName("D:\\" + kBackslash + "A"), kBackslash + "a");
    EXPECT_EQ(LowerFileExt("d\\" + kBackslash + ".BMP"), ".bmp");
    EXPECT_EQ(LowerFileExt("x.a" + kBackslash), ".a" + kBackslash);
}

TEST(RandomAndTime, RandomLetters)
{
    Randomize();
    // A length of 0 or below gives no letters here.
    EXPECT_EQ(RandomLetters(0), "");
    EXPECT_EQ(RandomLetters(-1), "");
    for (int i = 0; i < 50; ++i) {
        const std::string five = RandomLetters(5);
        ASSERT_EQ(five.size(), 5u);
        EXPECT_EQ(five.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << five;
        EXPECT_LT(RandomLetters(-3).size(), 3u);
    }
    // Each result lies in [0, Range), even at INT_MAX.
    for (int range : {1, 2, 26, INT_MAX}) {
        const int r = Random(range);
        EXPECT_TRUE(r >= 0 && r < range) << range;
    }
}

TEST(RandomAndTime, DateTimeText)
{
    SetLongTimeFormat("hh:mm:ss");
    // Month and day carry no leading zero, the time follows the long time format, and a time of
    // exactly midnight is left out.
    const struct { int y, mo, d, h, mi, s; const char* out; } cases[] = {
        {2012, 5, 6, 14, 5, 9, "2012-5-6 14:05:09"},
        {2012, 12, 31, 0, 0, 1, "2012-12-31 00:00:01"},
        {2012, 5, 6, 0, 0, 0, "2012-5-6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeToStr(c.y, c.mo, c.d, c.h, c.mi, c.s), c.out);

    SetLongTimeFormat("h:m:s");
    EXPECT_EQ(DateTimeToStr(2012, 5, 6, 4, 5, 9), "2012-5-6 4:5:9");
    // Restored so that later tests again see the two-digit format.
    SetLongTimeFormat("hh:mm:ss");

    // Only the shape of the current stamps can be checked.
    EXPECT_TRUE(std::regex_match(NowStr(), std::regex(R"(\d{4}-\d{1,2}-\d{1,2}( \d\d:\d\d:\d\d)?)"))) << NowStr();
    EXPECT_TRUE(std::regex_match(NowFileStamp(), std::regex(R"(\d{4}-\d{1,2}-\d{1,2}( \d\d_\d\d_\d\d)?)")));
    EXPECT_TRUE(std::regex_match(DateHourStamp(), std::regex(R"(\d{4}-\d{1,2}-\d{1,2}(_\d\d)?)")));
}

TEST(Lists, CleanAndTrim)
{
    // Lines are trimmed, and empty ones and a lone "*" are dropped; "**" stays.
    TStringList l = ListOf({" a ", "", "*", " * ", "**", "b"});
    CleanList(l);
    EXPECT_EQ(LinesOf(l), (Lines{"a", "**", "b"}));

    // Unlike CleanList, empty lines are kept here, with the tab trimmed away.
    l = ListOf({" a b ", "", "\t"});
    TrimListSpaces(l);
    EXPECT_EQ(LinesOf(l), (Lines{"a b", "", ""}));
}

TEST(Lists, SortDedupe)
{
    // "b " meets "b" because lines are trimmed before duplicates go; the empty line is dropped and
    // the rest come out sorted.
    TStringList l = ListOf({"b", "a", "b ", "a", ""});
    SortDedupeList(l);
    EXPECT_EQ(LinesOf(l), (Lines{"a", "b"}));

    // Lines that differ in case only are never repeats; the sort decides
    // whether the two "a" meet.
    l = ListOf({"a", "A", "a"});
    SortDedupeList(l);
    Lines got = LinesOf(l);
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(got == (Lines{"A", "a"}) || got == (Lines{"A", "a", "a"}));

    TStringList empty;
    SortDedupeList(empty);
    EXPECT_EQ(empty.Count(), 0);

    // The key is the text before the first comma. In both cases the result is sorted and keeps, of
    // each key, the line that sorts first.
    l = ListOf({"k,2", "k,1", "j,9", "k,1"});
    DedupeListByKey(l);
    EXPECT_EQ(LinesOf(l), (Lines{"j,9", "k,1"}));

    l = ListOf({"x", "y,1", "y", "x, 2"});
    DedupeListByKey(l);
    EXPECT_EQ(LinesOf(l), (Lines{"x", "y"}));
}

TEST(Lists, StrToListAndListFoundIn)
{
    // Earlier content is replaced, each piece is trimmed, and empty or "*" pieces are dropped.
    const struct { const char* s; Lines lines; } cases[] = {
        {"a| b ||*|c|", {"a", "b", "c"}}, {"", {}}, {"|", {}}, {"a||b", {"a", "b"}}, {" * | x", {"x"}},
    };
    for (const auto& c : cases) {
        TStringList l = ListOf({"old"});
        StrToList(c.s, '|', l);
        EXPECT_EQ(LinesOf(l), c.lines) << c.s;
    }

    // Lines are searched in s ignoring case, as "BC" in "abcd" shows; an empty line never matches,
    // and an empty list or empty s gives 0.
    const struct { Lines list; const char* s; int found; } finds[] = {
        {{"x", "BC"}, "abcd", 1}, {{""}, "abc", 0}, {{}, "abc", 0}, {{" "}, "a b", 1}, {{"x"}, "", 0},
    };
    for (const auto& c : finds)
        EXPECT_EQ(ListFoundIn(ListOf(c.list), c.s), c.found) << c.s;
}
