#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace fs = std::filesystem;

namespace {

const std::string kFont = U8("宋体");

// A picture file as stored: size, bits per pixel and the raw 32-bit pixels
// (blue, green, red, fourth byte; top row first).
struct BmpFile {
    int Width = 0, Height = 0, Bpp = 0;
    std::vector<uint32_t> Pixels;
};

uint32_t Le32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

BmpFile ReadBmp(const std::string& Path)
{
    const std::string s = ReadNative(Path);
    BmpFile b;
    if (s.size() < 54 || s.compare(0, 2, "BM") != 0)
        return b;
    const uint32_t off = Le32(s, 10);
    b.Width = static_cast<int32_t>(Le32(s, 18));
    const int32_t h = static_cast<int32_t>(Le32(s, 22));
    b.Height = h < 0 ? -h : h;
    b.Bpp = static_cast<uint8_t>(s[28]) | static_cast<uint8_t>(s[29]) << 8;
    if (b.Bpp != 32 || s.size() < off + 4ull * b.Width * b.Height)
        return b;
    b.Pixels.resize(static_cast<size_t>(b.Width) * b.Height);
    for (int y = 0; y < b.Height; ++y) {
        const int src = h < 0 ? y : b.Height - 1 - y;
        std::memcpy(&b.Pixels[static_cast<size_t>(y) * b.Width], s.data() + off + 4ull * src * b.Width, 4ull * b.Width);
    }
    return b;
}

// The ink box of a stored picture, measured as the frame check does.
struct Box {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

Box InkBoxOf(const BmpFile& F)
{
    TBitmap32 b;
    b.SetSize(F.Width, F.Height);
    for (int y = 0; y < F.Height; ++y)
        std::memcpy(b.ScanLine(y), &F.Pixels[static_cast<size_t>(y) * F.Width], 4ull * F.Width);
    Box r;
    GetInkBox(b, r.Left, r.Top, r.Width, r.Height);
    return r;
}

int InkPixels(const BmpFile& F)
{
    int n = 0;
    for (uint32_t p : F.Pixels)
        n += (p & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

// The glyph data table, lines given in UTF-8.
void WriteTable(const TempProgramFolder& F, const std::vector<std::string>& Lines)
{
    std::string s;
    for (const std::string& l : Lines)
        s += U8(l) + "\r\n";
    WriteNative(F.Native("tool/kq2012gdat.dat"), s);
}

std::set<std::string> PicFiles(const TempProgramFolder& F)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(F.Native("pic")))
        names.insert(e.path().filename().string());
    return names;
}

void Render(const TempProgramFolder& F, TMemoryMemo& Memo)
{
    RenderGlyphPics(F.Win() + "pic\\", kFont, Memo);
}

void SetOrigin(int X0, int Y0, int Size)
{
    SetSysSetting("q_x0", std::to_string(X0));
    SetSysSetting("q_y0", std::to_string(Y0));
    SetSysSetting("q_size", std::to_string(Size));
}

} // namespace

TEST(Render, PrepareAndReset)
{
    TBitmap32 b;
    b.SetSize(4, 4);
    b.Clear(0x12345678);
    PrepareBitmap32(b, 0);
    EXPECT_EQ(b.Pixel(3, 3), 0x12345678u);
    EXPECT_EQ(b.PenColor, 0xFF000000u);
    EXPECT_EQ(b.Canvas.BrushStyle, bsClear);
    EXPECT_EQ(b.Canvas.PenStyle, psSolid);
    EXPECT_EQ(b.Canvas.PenColor, 0u);
    EXPECT_EQ(b.Canvas.PenWidth, 1);
    PrepareBitmap32(b, 1);
    EXPECT_EQ(b.Pixel(3, 3), 0xFFFFFFFFu);

    ResetBitmap32(b, 256, 256);
    EXPECT_EQ(b.Width(), 256);
    EXPECT_EQ(b.Height(), 256);
    EXPECT_EQ(b.Pixel(255, 255), 0xFFFFFFFFu);
    ResetBitmap32(b, -3, 5);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 5);
}

TEST(Render, ThreeLinesTwoFiles)
{
    TempProgramFolder f;
    WriteTable(f, {"1=a,uni4E00,p1,一", "2=b,uni0000,p2,<nil>", "3=c,uni4E8C,p3,二"});
    SetOrigin(0, 20, 144);
    // The table's third call of the log routine reaches 100: the <nil> line
    // is logged too.
    SysEnv.LogCounter = 97;
    TMemoryMemo memo;
    Render(f, memo);
    EXPECT_EQ(PicFiles(f), (std::set<std::string>{"p1.bmp", "p3.bmp"}));
    ASSERT_GT(memo.Lines.Count(), 0);
    EXPECT_EQ(memo.Lines[0], U8("100# uni4E8C,二"));

    for (const char* name : {"p1.bmp", "p3.bmp"}) {
        SCOPED_TRACE(name);
        const BmpFile b = ReadBmp(f.Native(std::string("pic/") + name));
        ASSERT_EQ(b.Width, 256);
        ASSERT_EQ(b.Height, 256);
        ASSERT_EQ(b.Bpp, 32);
        ASSERT_EQ(b.Pixels.size(), 256u * 256u);
        EXPECT_GT(InkPixels(b), 0);
        int white = 0;
        for (uint32_t p : b.Pixels) {
            EXPECT_EQ(p >> 24, 0u);
            white += p == 0x00FFFFFF;
        }
        EXPECT_GT(white, 256 * 200);
    }
    // The frame check ran over the new pictures.
    EXPECT_NE(GetSysSetting("q_x1"), "");
    EXPECT_NE(GetSysSetting("q_y9"), "");
    EXPECT_NE(ReadNative(f.Native("tool/kq2012.ini")).find("q_x9="), std::string::npos);
}

TEST(Render, InkFollowsOriginAndSize)
{
    // 一 at 144 pt is 192 pixels per em: one horizontal stroke, most of the
    // em wide, inside the em cell at the origin.
    const int em = 192;
    Box first;
    for (const auto& [x0, y0] : std::vector<std::pair<int, int>>{{10, 5}, {40, 30}}) {
        SCOPED_TRACE(x0);
        TempProgramFolder f;
        WriteTable(f, {"1=a,uni4E00,one,一"});
        SetOrigin(x0, y0, 144);
        TMemoryMemo memo;
        Render(f, memo);
        const Box b = InkBoxOf(ReadBmp(f.Native("pic/one.bmp")));
        EXPECT_GE(b.Left, x0);
        EXPECT_LE(b.Left + b.Width, x0 + em);
        EXPECT_GE(b.Top, y0);
        EXPECT_LE(b.Top + b.Height, y0 + em * 5 / 4);
        EXPECT_GT(b.Width, em / 2);
        EXPECT_LT(b.Height, em / 4);
        if (x0 == 10) {
            first = b;
        } else {
            // Moving the origin moves the ink by the same amount.
            EXPECT_EQ(b.Left - first.Left, 30);
            EXPECT_EQ(b.Top - first.Top, 25);
            EXPECT_EQ(b.Width, first.Width);
            EXPECT_EQ(b.Height, first.Height);
        }
    }
}

TEST(Render, WhatIsDrawn)
{
    const struct {
        const char* Name;
        const char* Line;
        const char* Pic;
        int Size;
        bool Ink;
        int MinRight;   // the ink reaches at least this far (one past)
    } cases[] = {
        {"empty text", "12=x,g,empty,", "empty", 72, false, 0},
        {"index 13 draws a comma", "13=002C,uni002C,comma,", "comma", 72, true, 0},
        {"index 13 whatever the text", "13=002C,uni002C,comma2,x", "comma2", 72, true, 0},
        {"several characters, cut at the edge", "6=x,g,many,一一一一一", "many", 72, true, 256},
        {"two characters from the origin", "7=x,g,two,一一", "two", 72, true, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempProgramFolder f;
        WriteTable(f, {c.Line});
        SetOrigin(0, 30, c.Size);
        TMemoryMemo memo;
        Render(f, memo);
        const std::string pic = std::string(c.Pic) + ".bmp";
        ASSERT_TRUE(ExistsNative(f.Native("pic/" + pic)));
        const BmpFile b = ReadBmp(f.Native("pic/" + pic));
        ASSERT_EQ(b.Width, 256);
        ASSERT_EQ(b.Height, 256);
        EXPECT_EQ(InkPixels(b) > 0, c.Ink);
        if (c.MinRight > 0) {
            const Box box = InkBoxOf(b);
            EXPECT_GE(box.Left + box.Width, c.MinRight);
        }
    }
}

TEST(Render, MissingOrEmptySizeReadsAsZero)
{
    // Without a q_size the font gets size 0, whatever the platform then
    // draws: every spelling gives the same picture.
    std::string reference;
    for (const char* size : {"", "0", "nil", " "}) {
        SCOPED_TRACE(size);
        TempProgramFolder f;
        WriteTable(f, {"1=a,uni4E00,one,一"});
        SetSysSetting("q_x0", "0");
        SetSysSetting("q_y0", "0");
        if (*size)
            SetSysSetting("q_size", size);
        TMemoryMemo memo;
        Render(f, memo);
        const std::string bytes = ReadNative(f.Native("pic/one.bmp"));
        ASSERT_FALSE(bytes.empty());
        if (reference.empty())
            reference = bytes;
        EXPECT_EQ(bytes, reference);
    }
}

TEST(Render, UnsafePictureNamesAreNotDrawn)
{
    const char* const bad[] = {"..\\up", "../up", "a\\b", "a/b", "c:up", "x..y", "a*b", "q?", "a|b",
                               "a\"b", "a<b", "a>b", ".hidden", "tab\tname"};
    TempProgramFolder f;
    std::vector<std::string> lines;
    for (size_t k = 0; k < std::size(bad); ++k)
        lines.push_back(std::to_string(20 + k) + "=x,bad" + std::to_string(k) + "," + bad[k] + ",一");
    // A picture name may be empty only for a glyph without drawing.
    lines.push_back("90=x,badEmpty,,一");
    // A GBK character whose second byte is a backslash is a plain name.
    lines.push_back("91=x,good1,乗,一");
    lines.push_back("92=x,good2,ok,一");
    WriteTable(f, lines);
    SetOrigin(0, 30, 72);
    TMemoryMemo memo;
    Render(f, memo);

    EXPECT_EQ(PicFiles(f), (std::set<std::string>{"乗.bmp", "ok.bmp"}));
    // Nothing escaped the picture folder.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(f.Path()))
        top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"data", "pic", "tool"}));

    // One log line counts the refused glyphs and names the first five,
    // each with its name.
    int refused = 0;
    std::string line;
    for (int n = 0; n < memo.Lines.Count(); ++n)
        if (memo.Lines[n].find("not a plain file name") != std::string::npos) {
            ++refused;
            line = memo.Lines[n];
        }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(line, "glyphs whose picture name is not a plain file name, not drawn: " +
                        std::to_string(std::size(bad) + 1) +
                        " (0020 bad0: \"..\\up\", 0021 bad1: \"../up\", 0022 bad2: \"a\\b\", 0023 bad3: \"a/b\", "
                        "0024 bad4: \"c:up\", ...)");
}

TEST(Render, DuplicateNameGetsTheNoOverwriteName)
{
    TempProgramFolder f;
    WriteTable(f, {"1=a,uni4E00,dup,一", "2=b,uni4E8C,dup,二"});
    SetOrigin(0, 30, 72);
    TMemoryMemo memo;
    Render(f, memo);
    const std::set<std::string> files = PicFiles(f);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(files.count("dup.bmp"));
    std::string other;
    for (const std::string& n : files)
        if (n != "dup.bmp")
            other = n;
    // dup_ + five lower-case letters + .bmp
    ASSERT_EQ(other.size(), 13u);
    EXPECT_EQ(other.substr(0, 4), "dup_");
    EXPECT_EQ(other.substr(9), ".bmp");
    // The earlier picture (one stroke) stays; the later one (two strokes) is taller.
    const Box first = InkBoxOf(ReadBmp(f.Native("pic/dup.bmp")));
    const Box second = InkBoxOf(ReadBmp(f.Native("pic/" + other)));
    EXPECT_GT(second.Height, first.Height);
}

TEST(Render, MissingTableStillChecksTheFrame)
{
    TempProgramFolder f;
    TMemoryMemo memo;
    Render(f, memo);
    EXPECT_TRUE(PicFiles(f).empty());
    EXPECT_EQ(GetSysSetting("q_x1"), "999");
}

// One bitmap serves the whole run: each file still holds the picture of its
// own glyph, nothing of the one before.
TEST(Render, EachFileHoldsItsOwnGlyph)
{
    TempProgramFolder f;
    const std::vector<std::string> chars = {"一", "二", "三", "十", "人", "口", "日"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < chars.size(); ++i)
        lines.push_back(std::to_string(i + 1) + "=a,u" + std::to_string(i) + ",p" + std::to_string(i) + "," + chars[i]);
    WriteTable(f, lines);
    SetOrigin(3, 10, 120);
    TMemoryMemo memo;
    Render(f, memo);
    TBitmap32 b;
    ResetBitmap32(b, 256, 256);
    b.Font.Name = kFont;
    b.Font.Size = 120;
    for (size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE(chars[i]);
        b.Clear(0x00FFFFFF);
        b.Textout(3, 10, U8(chars[i]));
        const BmpFile file = ReadBmp(f.Native("pic/p" + std::to_string(i) + ".bmp"));
        ASSERT_EQ(file.Pixels.size(), 256u * 256u);
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(std::memcmp(&file.Pixels[static_cast<size_t>(y) * 256], b.ScanLine(y), 256 * 4), 0) << y;
    }
}

TEST(Render, AFailedSaveEndsTheStageWithItsError)
{
    TempProgramFolder f;
    WriteTable(f, {"1=a,uni4E00,p1,一", "2=b,uni4E8C,p2,二", "3=c,uni4E09,p3,三", "4=d,uni5341,p4,十",
                   "5=e,uni4EBA,p5,人", "6=f,uni53E3,p6,口"});
    SetOrigin(0, 20, 72);
    SysEnv.LogCounter = 0;
    TMemoryMemo memo;
    EXPECT_THROW(RenderGlyphPics(f.Win() + "none\\", kFont, memo), EFCreateError);
    EXPECT_FALSE(fs::exists(f.Native("none")));
}

// A file name holds at most 255 bytes of UTF-8 here; a picture name that
// could not fit with its extension and the no-overwrite suffix is refused
// like any other unfit name, and the stage goes on.
TEST(Render, OverlongPictureNamesAreRefusedAndTheStageGoesOn)
{
    auto times = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    const struct {
        std::string name;   // UTF-8
        bool drawn;
    } cases[] = {
        {times("a", 300), false},
        {times("一", 100), false},   // 200 bytes of GBK, 300 of UTF-8
        {times("c", 246), false},
        {times("一", 82), false},    // 246 bytes of UTF-8
        {times("b", 245), true},
        {times("一", 81), true},     // 243 bytes of UTF-8
    };
    TempProgramFolder f;
    std::vector<std::string> lines;
    for (size_t k = 0; k < std::size(cases); ++k)
        lines.push_back(std::to_string(10 + k) + "=x,g" + std::to_string(k) + "," + cases[k].name + ",一");
    // The longest accepted name taken twice: the second gets its suffix.
    lines.push_back("30=x,again," + times("b", 245) + ",二");
    lines.push_back("31=x,last,ok,一");
    WriteTable(f, lines);
    SetOrigin(0, 30, 72);
    TMemoryMemo memo;
    ASSERT_NO_THROW(Render(f, memo));

    const std::set<std::string> files = PicFiles(f);
    size_t drawn = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(files.count(c.name + ".bmp"), c.drawn ? 1u : 0u) << c.name.size();
        drawn += c.drawn;
    }
    EXPECT_EQ(files.count("ok.bmp"), 1u);
    EXPECT_EQ(files.size(), drawn + 2);   // the suffixed second name too

    int refused = 0;
    for (int n = 0; n < memo.Lines.Count(); ++n)
        if (memo.Lines[n].find("not a plain file name") != std::string::npos) {
            ++refused;
            EXPECT_LT(memo.Lines[n].size(), 500u);   // the quoted names are cut
            EXPECT_NE(memo.Lines[n].find(": 4 (0010 g0: \"" + times("a", 40) + "...\""), std::string::npos)
                << memo.Lines[n];
        }
    EXPECT_EQ(refused, 1);
}

namespace {

// Lines of n glyphs, the k-th drawing U+4E00 + k and saved as p<k>.
std::vector<std::string> ManyGlyphLines(int N)
{
    std::vector<std::string> lines;
    for (int k = 0; k < N; ++k) {
        const char32_t cp = 0x4E00 + static_cast<char32_t>(k);
        const std::string utf8{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        lines.push_back(std::to_string(k + 1) + "=a,g" + std::to_string(k) + ",p" + std::to_string(k) + "," + utf8);
    }
    return lines;
}

} // namespace

// The pictures are drawn ahead of the saving on other threads: with a few
// hundred glyphs, lines without a picture, a refused name and a name used
// twice, every file is still the picture of its own glyph, saved in table
// order (the later of two equal names gets the suffixed file), and the log
// is the one of a glyph-by-glyph run.
TEST(Render, ManyGlyphsAreSavedInTableOrderEachWithItsOwnPicture)
{
    TempProgramFolder f;
    std::vector<std::string> lines = ManyGlyphLines(300);
    lines[7] = "8=a,g7,p7,<nil>";
    lines[120] = "121=a,g120,p1/20,x";
    lines[250] = "251=a,g250,p40,人";
    WriteTable(f, lines);
    SetOrigin(4, 8, 96);
    SysEnv.LogCounter = -1;
    TMemoryMemo memo;
    Render(f, memo);

    std::set<std::string> files = PicFiles(f);
    std::string later;   // the suffixed name of the second p40
    for (const std::string& n : files)
        if (n.rfind("p40_", 0) == 0)
            later = n;
    ASSERT_EQ(later.size(), std::string("p40_abcde.bmp").size());
    EXPECT_EQ(files.size(), 300u - 2u);

    TBitmap32 b;
    ResetBitmap32(b, 256, 256);
    b.Font.Name = kFont;
    b.Font.Size = 96;
    for (int k = 0; k < 300; ++k) {
        const TTtfGSgn g = ParseGlyphSign(U8(lines[static_cast<size_t>(k)]));
        if (k == 7 || k == 120)
            continue;
        SCOPED_TRACE(lines[static_cast<size_t>(k)]);
        b.Clear(0x00FFFFFF);
        b.Textout(4, 8, g.Text);
        const std::string name = k == 250 ? later : g.PicName + ".bmp";
        ASSERT_EQ(files.count(name), 1u);
        const BmpFile file = ReadBmp(f.Native("pic/" + name));
        ASSERT_EQ(file.Pixels.size(), 256u * 256u);
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(std::memcmp(&file.Pixels[static_cast<size_t>(y) * 256], b.ScanLine(y), 256 * 4), 0) << y;
    }

    // Calls 0, 100 and 200 of the log routine, one a glyph; the refused
    // name has one line after them.
    std::vector<std::string> glyphLines;
    for (int i = 0; i < memo.Lines.Count(); ++i)
        if (memo.Lines[i].find(",") != std::string::npos && memo.Lines[i].find("# g") != std::string::npos)
            glyphLines.push_back(memo.Lines[i]);
    ASSERT_EQ(glyphLines.size(), 3u);
    EXPECT_EQ(glyphLines[0], U8("0# g0,一"));
    EXPECT_EQ(glyphLines[1].rfind("100# g100,", 0), 0u);
    EXPECT_EQ(glyphLines[2].rfind("200# g200,", 0), 0u);
    EXPECT_NE(memo.Lines.Text().find("not a plain file name, not drawn: 1 (0121 g120: \"p1/20\")"), std::string::npos);

    // The frame check that ends the stage measured every picture.
    int x1 = 999, y1 = 999, x9 = 0, y9 = 0;
    for (const std::string& n : files) {
        const Box b = InkBoxOf(ReadBmp(f.Native("pic/" + n)));
        x1 = std::min(x1, b.Left);
        y1 = std::min(y1, b.Top);
        x9 = std::max(x9, b.Left + b.Width);
        y9 = std::max(y9, b.Top + b.Height);
    }
    EXPECT_EQ(GetSysSetting("q_x1"), std::to_string(x1));
    EXPECT_EQ(GetSysSetting("q_y1"), std::to_string(y1));
    EXPECT_EQ(GetSysSetting("q_x9"), std::to_string(x9));
    EXPECT_EQ(GetSysSetting("q_y9"), std::to_string(y9));
}

// A save that fails half way ends the stage at that glyph with its error:
// the pictures before it are saved, none after it, and the log stops there.
TEST(Render, AFailedSaveHalfWayStopsAtThatGlyph)
{
    TempProgramFolder f;
    WriteTable(f, ManyGlyphLines(300));
    SetOrigin(0, 20, 72);
    fs::create_directories(f.Native("pic/p150.bmp"));
    SysEnv.LogCounter = -1;
    TMemoryMemo memo;
    EXPECT_THROW(Render(f, memo), EFCreateError);

    std::set<std::string> expected = {"p150.bmp"};
    for (int k = 0; k < 150; ++k)
        expected.insert("p" + std::to_string(k) + ".bmp");
    EXPECT_EQ(PicFiles(f), expected);
    // Calls 0 and 100 of the log routine; no frame check.
    ASSERT_EQ(memo.Lines.Count(), 2);
    EXPECT_EQ(memo.Lines[1].rfind("100# g100,", 0), 0u);
}

// A link left in the picture folder at a glyph's picture name is never
// written through; the picture goes to the suffixed name beside it.
TEST(Render, ALinkAtAPictureNameIsNotFollowed)
{
    TempProgramFolder f;
    MakeDirNative(f.Native("elsewhere"));
    fs::create_symlink(f.Native("elsewhere/x.bmp"), f.Native("pic/uni0043.bmp"));
    WriteTable(f, {"36=a,uni0043,uni0043,C", "37=b,uni0044,uni0044,D"});
    SetOrigin(0, 0, 72);
    TMemoryMemo memo;
    try {
        Render(f, memo);
    } catch (const Exception&) {
        // The frame check may refuse the link it lists; what matters here is
        // where the pictures went.
    }
    EXPECT_FALSE(fs::exists(f.Native("elsewhere/x.bmp")));
    EXPECT_TRUE(fs::is_symlink(f.Native("pic/uni0043.bmp")));
    std::set<std::string> files = PicFiles(f);
    files.erase("uni0043.bmp");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.count("uni0044.bmp"), 1u);
    EXPECT_EQ(files.begin()->rfind("uni0043_", 0), 0u);
    EXPECT_EQ(ReadBmp(f.Native("pic/" + *files.begin())).Bpp, 32);
}

// A table line whose index the integer conversion rejects ends the stage at
// that line, as it would glyph by glyph: the glyphs before it are saved and
// logged, none after it.
// The whole table is read before anything is drawn: a line that raises
// ends the stage with no picture, naming the table, the line and its text.
TEST(Render, ALineThatRaisesEndsTheStageBeforeAnyPicture)
{
    TempProgramFolder f;
    std::vector<std::string> lines = ManyGlyphLines(40);
    lines[25] = "1.5=a,g25,p25,x";
    WriteTable(f, lines);
    SetOrigin(0, 20, 72);
    SysEnv.LogCounter = 99;
    TMemoryMemo memo;
    try {
        Render(f, memo);
        ADD_FAILURE() << "not refused";
    } catch (const EConvertError& e) {
        EXPECT_NE(e.Message().find("\"" + f.Native("tool/kq2012gdat.dat") +
                                   "\", line 26 \"1.5=a,g25,p25,x\": '1.5' is not a valid integer value"),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_TRUE(PicFiles(f).empty());
    EXPECT_EQ(memo.Lines.Count(), 0);
}

namespace {

// The pane's line that starts with Head; empty when there is none, and a
// failure when there are several.
std::string PaneLine(const TMemoryMemo& Memo, const std::string& Head)
{
    std::string found;
    for (int i = 0; i < Memo.Lines.Count(); ++i)
        if (Memo.Lines[i].rfind(Head, 0) == 0) {
            EXPECT_TRUE(found.empty()) << "twice: " << Head;
            found = Memo.Lines[i];
        }
    return found;
}

} // namespace

// A character the font does not hold gets no picture: a blank one would
// become an empty glyph in the font. One line counts such glyphs and names
// the first five.
TEST(Render, GlyphsWhoseCharactersTheFontLacksGetNoPicture)
{
    TempProgramFolder f;
    // AR PL UMing holds neither U+FFE3 nor U+520F.
    WriteTable(f, {"1=a,uni4E00,uni4E00,一", "2=a,uniFFE3,uniFFE3,￣", "3=a,uni520F,uni520F,刏", "4=a,m3,m3,一刏",
                   "5=a,m4,m4,刏", "6=a,m5,m5,刏", "7=a,m6,m6,刏", "8=a,uni4E8C,uni4E8C,二", "9=a,space,space,"});
    SetOrigin(0, -4, 192);
    TMemoryMemo memo;
    Render(f, memo);
    EXPECT_EQ(PicFiles(f), (std::set<std::string>{"uni4E00.bmp", "uni4E8C.bmp", "space.bmp"}));
    EXPECT_EQ(PaneLine(memo, "glyphs whose characters the font lacks"),
              "glyphs whose characters the font lacks, not drawn: 6 (uniFFE3, uni520F, m3, m4, m5, ...)");
    // The font holds the other ideographs: no line about the font.
    EXPECT_EQ(PaneLine(memo, "the font lacks"), "");
    EXPECT_EQ(PaneLine(memo, "no picture has ink"), "");
}

// What reaches past the picture's edges is measured on the drawing, not on
// the clipped picture: moved up by 60 pixels, a glyph whose ink starts at
// row t reaches 60 - t pixels past the top edge.
TEST(Render, GlyphsCutOffAtTheEdgesAreCountedWithTheFarthestReach)
{
    auto inkTop = [](const std::string& Ch) {
        TBitmap32 b;
        ResetBitmap32(b, 256, 256);
        b.Font.Name = kFont;
        b.Font.Size = 144;
        b.Textout(0, 0, U8(Ch));
        int l, t, w, h;
        GetInkBox(b, l, t, w, h);
        return t;
    };
    const int reach = 60 - std::min(inkTop("口"), inkTop("十"));
    ASSERT_GT(reach, 30);

    const struct {
        const char* what;
        int x0, y0;
        std::vector<std::string> lines;
        std::string expected;   // the pane's line, UTF-8; empty for none
    } cases[] = {
        {"inside", 20, 20, {"1=a,uni53E3,p1,口", "2=a,uni5341,p2,十", "3=a,uni4E00,p3,一"}, ""},
        {"over the top", 20, -60, {"1=a,uni53E3,p1,口", "2=a,uni5341,p2,十", "3=a,uni4E00,p3,一"},
         "glyphs cut off at the picture's edge: 2 (uni53E3, uni5341), up to " + std::to_string(reach) +
             " px past it"},
        {"past the right edge", 40, 20, {"1=a,many,p1,一一", "2=a,uni4E00,p2,一"}, "@many"},
        {"past the left edge", -60, 20, {"1=a,uni4E00,p1,一", "2=a,uni3000,p2,　"}, "@uni4E00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder f;
        WriteTable(f, c.lines);
        SetOrigin(c.x0, c.y0, 144);
        TMemoryMemo memo;
        Render(f, memo);
        // Cut or not, every glyph has its picture.
        EXPECT_EQ(PicFiles(f).size(), c.lines.size());
        const std::string line = PaneLine(memo, "glyphs cut off");
        if (c.expected.empty())
            EXPECT_EQ(line, "");
        else if (c.expected[0] == '@')
            EXPECT_EQ(line.rfind("glyphs cut off at the picture's edge: 1 (" + c.expected.substr(1) + "), up to ", 0),
                      0u)
                << line;
        else
            EXPECT_EQ(line, c.expected);
    }
}

// The rendering settings are read before anything is drawn; a value that is
// no integer names the settings file and the key.
TEST(Render, ASettingThatIsNoIntegerNamesTheFileAndTheKey)
{
    for (const char* key : {"q_x0", "q_y0", "q_size"}) {
        SCOPED_TRACE(key);
        TempProgramFolder f;
        WriteTable(f, {"1=a,uni4E00,p1,一"});
        SetOrigin(0, 0, 72);
        SetSysSetting(key, "3000000000");
        TMemoryMemo memo;
        try {
            Render(f, memo);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_NE(e.Message().find("\"" + f.Native("tool/kq2012.ini") + "\", " + key + ": '3000000000'"),
                      std::string::npos)
                << e.Message();
        }
        EXPECT_TRUE(PicFiles(f).empty());
        EXPECT_THROW(RequireRenderSettings(), EConvertError);
    }
    SetOrigin(0, 0, 100000);
    EXPECT_NO_THROW(RequireRenderSettings());
}

// A size that leaves every picture blank is said, with the font and size
// that drew.
TEST(Render, NoPictureWithInkNamesTheFontAndTheSize)
{
    for (const char* size : {"100000", "20000"}) {
        SCOPED_TRACE(size);
        TempProgramFolder f;
        WriteTable(f, {"1=a,uni4E00,p1,一", "2=a,uni4E8C,p2,二"});
        SetSysSetting("q_x0", "0");
        SetSysSetting("q_y0", "-4");
        SetSysSetting("q_size", size);
        TMemoryMemo memo;
        Render(f, memo);
        EXPECT_EQ(PicFiles(f).size(), 2u);
        const std::string line = PaneLine(memo, "no picture has ink");
        EXPECT_EQ(line.rfind("no picture has ink: font \"", 0), 0u) << line;
        EXPECT_NE(line.find(std::string(") at q_size=") + size + " ("), std::string::npos) << line;
        EXPECT_NE(line.find(" px per em), origin q_x0=0, q_y0=-4"), std::string::npos) << line;
    }
}

// Text whose bytes are not GBK would be drawn as other characters (the
// four-byte GB18030 form of U+20000 as "?2..."): it is not drawn.
TEST(Render, TextThatIsNotGbkIsNotDrawn)
{
    TempProgramFolder f;
    WriteNative(f.Native("tool/kq2012gdat.dat"), "1=a,u20000,u20000,\x95\x32\x82\x36\r\n2=a,bad2,bad2,a\x81\r\n" +
                                                      U8("3=a,uni4E00,uni4E00,一") + "\r\n");
    SetOrigin(0, 0, 72);
    TMemoryMemo memo;
    Render(f, memo);
    EXPECT_EQ(PicFiles(f), (std::set<std::string>{"uni4E00.bmp"}));
    EXPECT_EQ(PaneLine(memo, "glyphs whose text is not GBK"),
              "glyphs whose text is not GBK, not drawn: 2 (u20000, bad2)");
}

// Index 13 always draws the comma; a table that puts another glyph there
// hears of it.
TEST(Render, AGlyphOtherThanTheCommaAtIndexThirteenIsNamed)
{
    const struct {
        std::vector<std::string> lines;
        std::string expected;
    } cases[] = {
        {{"13=002C,uni002C,uni002C,", "14=002D,uni002D,uni002D,-"}, ""},
        {{"13=x,comma,comma,,"}, ""},
        {{"13=002D,uni002D,uni002D,-", "14=002C,uni002C,uni002C,"},
         "glyph 0013 uni002D draws a comma: the glyph with index 13 always draws \",\"; the comma at index 0014 "
         "draws nothing"},
        {{"12=002C,uni002C,uni002C,", "13=4E00,uni4E00,uni4E00,一"},
         "glyph 0013 uni4E00 draws a comma: the glyph with index 13 always draws \",\"; the comma at index 0012 "
         "draws nothing"},
    };
    for (const auto& c : cases) {
        TempProgramFolder f;
        WriteTable(f, c.lines);
        SetOrigin(0, 0, 72);
        TMemoryMemo memo;
        Render(f, memo);
        EXPECT_EQ(PaneLine(memo, "glyph 0013"), U8(c.expected));
    }
}

// A picture whose name is taken (an old file that could not be deleted, or
// a name used twice) goes to another name; each such glyph is named.
TEST(Render, PicturesSavedUnderAnotherNameAreNamed)
{
    TempProgramFolder f;
    WriteNative(f.Native("pic/uni0041.bmp"), "old picture");
    WriteTable(f, {"34=a,uni0041,uni0041,A", "35=a,uni0042,uni0042,B", "36=a,dup,uni0042,C"});
    SetOrigin(0, 0, 72);
    TMemoryMemo memo;
    try {
        Render(f, memo);
    } catch (const Exception&) {
        // The frame check refuses the old file; the pictures are saved.
    }
    EXPECT_EQ(ReadNative(f.Native("pic/uni0041.bmp")), "old picture");
    EXPECT_EQ(PicFiles(f).size(), 4u);
    EXPECT_EQ(PaneLine(memo, "glyphs whose picture name was taken"),
              "glyphs whose picture name was taken, saved under another name: 2 (uni0041, dup)");
}

// fontconfig that knows only DejaVu, which has no ideograph, as on a
// desktop without a CJK font. fontconfig reads its configuration once per
// process: the test runs itself again in a process of its own.
TEST(Render, WithoutACjkFontThePaneNamesTheFontThatDrew)
{
    if (!std::getenv("KQ_DEJAVU_ONLY")) {
        TempDir fc;
        WriteNative(fc.Native("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                             "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" +
                                                 fc.Native("cache") + "</cachedir>\n</fontconfig>\n");
        std::string out;
        const int status = RunCapture("KQ_DEJAVU_ONLY=1 FONTCONFIG_FILE='" + fc.Native("fonts.conf") +
                                          "' /proc/" + std::to_string(::getpid()) +
                                          "/exe --gtest_filter=Render.WithoutACjkFontThePaneNamesTheFontThatDrew 2>&1",
                                      out);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    TempProgramFolder f;
    WriteTable(f, {"1=a,uni4E00,uni4E00,一", "2=a,uni4E8C,uni4E8C,二", "3=a,uni3000,uni3000,　", "4=a,uni0020,uni0020,"});
    SetOrigin(0, -4, 192);
    TMemoryMemo memo;
    Render(f, memo);
    // No ideograph is drawn; the space's picture is blank, as every one.
    EXPECT_EQ(PicFiles(f), (std::set<std::string>{"uni0020.bmp"}));
    EXPECT_EQ(PaneLine(memo, "glyphs whose characters the font lacks"),
              "glyphs whose characters the font lacks, not drawn: 3 (uni4E00, uni4E8C, uni3000)");
    const std::string font = PaneLine(memo, "the font lacks the table's ideographs: ");
    EXPECT_NE(font.find("font \"DejaVu"), std::string::npos) << font;
    EXPECT_NE(font.find("(/usr/share/fonts/truetype/dejavu/"), std::string::npos) << font;
    EXPECT_NE(font.find(" at q_size=192 (256 px per em)"), std::string::npos) << font;
    EXPECT_FALSE(PaneLine(memo, "no picture has ink: font \"DejaVu").empty());
}
