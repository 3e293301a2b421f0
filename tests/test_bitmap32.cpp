// The 32-bit bitmap: size, clearing, and text drawn with the Song font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/CodePage.h"
#include "platform/FontLookup.h"
#include "platform/GR32.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr TColor32 kGround = 0x00FFFFFF;

struct Ink {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    int count = 0;
    bool Any() const { return count > 0; }
};

Ink FindInk(const TBitmap32& b, TColor32 ground = kGround)
{
    Ink k;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Pixel(x, y) != ground) {
                ++k.count;
                k.left = std::min(k.left, x);
                k.right = std::max(k.right, x);
                k.top = std::min(k.top, y);
                k.bottom = std::max(k.bottom, y);
            }
    return k;
}

TBitmap32 Draw(const std::string& text, int x, int y, int size = 192, TColor32 ground = kGround)
{
    TBitmap32 b;
    b.SetSize(256, 256);
    b.Clear(ground);
    b.Font.Name = U8("宋体");
    b.Font.Size = size;
    b.Textout(x, y, text);
    return b;
}

} // namespace

TEST(Bitmap32, SizeAndClear)
{
    TBitmap32 b;
    b.SetSize(3, 2);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(b.Pixel(2, 1), 0u);
    b.Clear(0x12345678);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.Pixel(x, y), 0x12345678u);
    b.SetSize(-4, 5);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 5);
    b.Textout(0, 0, U8("一"));   // nothing to draw on
}

TEST(Bitmap32, OneIsAThinHorizontalBandAcrossTheCell)
{
    // 192 points are 256 pixels per em; the stroke of 一 lies near the
    // middle of the em, below the cell's top by less than the ascent.
    const TBitmap32 b = Draw("\xD2\xBB", 0, 0);
    const Ink k = FindInk(b);
    ASSERT_TRUE(k.Any());
    EXPECT_GT(k.right - k.left, 160);
    EXPECT_LT(k.bottom - k.top, 40);
    EXPECT_GT(k.top, 64);
    EXPECT_LT(k.bottom, 192);
    // Ink is black over white: grey, with the fourth byte kept.
    for (int y = k.top; y <= k.bottom; ++y)
        for (int x = k.left; x <= k.right; ++x) {
            const TColor32 p = b.Pixel(x, y);
            EXPECT_EQ(p >> 24, 0u);
            EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
            EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
        }
    // The stroke itself is solid black along most of the em.
    int longest = 0;
    for (int y = k.top; y <= k.bottom; ++y) {
        int black = 0;
        for (int x = 0; x < 256; ++x)
            black += (b.Pixel(x, y) & 0xFFFFFF) == 0;
        longest = std::max(longest, black);
    }
    EXPECT_GT(longest, 160);
}

TEST(Bitmap32, CharactersTheFontLacksDrawNothing)
{
    // U+520F is in GBK (84 5A) but not in the Song font; an empty text and
    // blanks draw nothing either.
    for (const std::string& text : {std::string("\x84\x5A"), std::string(), std::string("  ")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(FindInk(Draw(text, 10, 10)).Any());
    }
}

TEST(Bitmap32, LaterCharactersAdvanceByTheCellWidth)
{
    // The pen moves on by each character's width, a missing one included.
    const Ink one = FindInk(Draw("\xD2\xBB", 0, 0, 48));
    const Ink two = FindInk(Draw("\xD2\xBB\xD2\xBB", 0, 0, 48));
    const Ink gap = FindInk(Draw("\x84\x5A\xD2\xBB", 0, 0, 48));
    EXPECT_EQ(two.left, one.left);
    EXPECT_EQ(two.right, one.right + 64);
    EXPECT_GT(gap.left, one.left);
    EXPECT_LT(gap.left, one.left + 64);
}

TEST(Bitmap32, CoverageDarkensEachChannelAndKeepsTheFourthByte)
{
    // On white a pixel's value is 255 - coverage; on another ground each
    // channel becomes value * (255 - coverage) / 255, rounded.
    const TColor32 ground = 0x80C86432;
    const TBitmap32 white = Draw("\xD2\xBB", 0, 0, 60);
    const TBitmap32 coloured = Draw("\xD2\xBB", 0, 0, 60, ground);
    int partial = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint32_t keep = white.Pixel(x, y) & 0xFF;
            partial += keep > 0 && keep < 255;
            const TColor32 p = coloured.Pixel(x, y);
            ASSERT_EQ(p >> 24, 0x80u);
            for (int shift : {0, 8, 16}) {
                const uint32_t v = (ground >> shift) & 0xFF;
                ASSERT_EQ((p >> shift) & 0xFF, (v * keep + 127) / 255) << x << "," << y;
            }
        }
    EXPECT_GT(partial, 0);   // edges are anti-aliased
}

TEST(Bitmap32, TextIsClippedAtEveryEdge)
{
    const TBitmap32 whole = Draw("\xD2\xBB", 0, 0);
    const TBitmap32 shifted = Draw("\xD2\xBB", -128, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(shifted.Pixel(x, y), whole.Pixel(x + 128, y));
    for (int x = 128; x < 256; ++x)
        ASSERT_EQ(shifted.Pixel(x, 100), kGround);

    const struct {
        int x, y, size;
    } far[] = {{INT_MIN, INT_MIN, 192}, {INT_MAX, INT_MAX, 192}, {-300, 0, 192}, {0, 300, 192},
               {0, -400, 192},          {5, INT_MAX - 10, 192},  {-5000, -5000, 20000}, {0, 0, INT_MAX}};
    for (const auto& f : far) {
        SCOPED_TRACE(std::to_string(f.x) + "," + std::to_string(f.y) + "," + std::to_string(f.size));
        const TBitmap32 b = Draw("\xD2\xBB\xD2\xBB", f.x, f.y, f.size);
        EXPECT_EQ(b.Width(), 256);
    }
}

TEST(Bitmap32, SizeZeroDrawsAtTheDefaultSize)
{
    const Ink k = FindInk(Draw("\xD2\xBB", 0, 0, 0));
    ASSERT_TRUE(k.Any());
    EXPECT_LT(k.right - k.left, 16);
}

// A new font's name is empty: the default font resolves as on a Chinese
// desktop, a CJK font first and the next font of the list for what it lacks.
TEST(Bitmap32, DefaultFontDrawsChineseAndFallsBackPerCharacter)
{
    auto inkOf = [](const std::string& name, const std::string& text) {
        TBitmap32 b;
        b.SetSize(256, 256);
        b.Clear(kGround);
        b.Font.Name = name;
        b.Font.Size = 150;
        b.Textout(10, 10, text);
        return FindInk(b);
    };
    EXPECT_TRUE(inkOf("", "\xD2\xBB").Any());                  // U+4E00
    EXPECT_FALSE(inkOf("", WideToAnsi(u"\uE001")).Any());      // no installed font has it
    EXPECT_EQ(AnsiToWide(WideToAnsi(u"\uE001")), u"\uE001");   // and it reaches the font as itself
    // The Chinese font and the Latin one draw the same stroke of 一.
    const Ink plain = inkOf("", "\xD2\xBB");
    const Ink song = inkOf(U8("宋体"), "\xD2\xBB");
    EXPECT_EQ(plain.left, song.left);
    EXPECT_EQ(plain.top, song.top);

    // U+2010 (GBK A9 5C) is missing from the Song font; a named font draws
    // only its own characters, the default font borrows it.
    if (std::system("fc-list ':charset=2010' | grep -q .") != 0)
        GTEST_SKIP() << "no installed font has U+2010";
    EXPECT_FALSE(inkOf(U8("宋体"), "\xA9\x5C").Any());
    EXPECT_TRUE(inkOf("", "\xA9\x5C").Any());
}

// A user who builds from another font gives the Song name a fontconfig
// alias; the picture stage must draw with that font, not its own list.
// fontconfig reads its configuration once per process and the faces found
// stay: the test runs itself again in a fresh process under the alias.
TEST(Bitmap32, AUserAliasOfTheSongNameWins)
{
    if (!std::getenv("KQ_ALIAS_CHILD")) {
        TempDir d;
        WriteNative(d.Native("fonts.conf"),
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><include>" +
                        TestFontConf("default") +
                        "</include>\n<alias binding=\"strong\"><family>\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93</family>"
                        "<prefer><family>AR PL UMing TW</family></prefer></alias></fontconfig>\n");
        std::string out;
        const int status = RunCapture("KQ_ALIAS_CHILD=1 FONTCONFIG_FILE='" + d.Native("fonts.conf") + "' /proc/" +
                                          std::to_string(::getpid()) +
                                          "/exe --gtest_filter=Bitmap32.AUserAliasOfTheSongNameWins 2>&1",
                                      out);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    FontFace* aliased = FaceFor(U8("新宋体"));
    FontFace* plain = FaceFor(U8("宋体"));
    ASSERT_TRUE(aliased && plain);
    EXPECT_STREQ(aliased->face->family_name, "AR PL UMing TW");
    EXPECT_STREQ(plain->face->family_name, "AR PL UMing CN");
}
