/*
 * Tests the ink measures of 32-bit pictures and picture files. GetInkRect, GetInkBox and
 * FindInkEdge are checked against hand-made cases and against plain pixel scans. The gray helpers
 * and CountPixelsNotGray are checked on fixed colours. The file tests build bitmaps with Picture
 * and Block, or write raw 1-bit BMP and PNG files. They then require GetPictureInkBox,
 * CheckPicFrame and the glyph table to agree with LoadGraphicFile. Some runs go in a child process
 * with an address-space cap. The random cases use fixed seeds, so every run repeats the same
 * pictures.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/BmpFile.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// One pixel to paint: its position and its 32-bit colour, alpha in the top byte.
struct Dot {
    int X, Y;
    TColor32 C;
};

// Clears a W x H bitmap to Ground, opaque white by default, then paints the dots in order, so a
// later dot at the same place wins.
TBitmap32 Picture(int W, int H, const std::vector<Dot>& Dots, TColor32 Ground = 0xFFFFFFFF)
{
    TBitmap32 b;
    b.SetSize(W, H);
    b.Clear(Ground);
    for (const Dot& d : Dots)
        b.SetPixel(d.X, d.Y, d.C);
    return b;
}

// Opaque black dots over the rectangle, both corners included: Block(5, 30, 15, 40) gives 11 x 11
// = 121 dots.
std::vector<Dot> Block(int X1, int Y1, int X2, int Y2)
{
    std::vector<Dot> v;
    for (int y = Y1; y <= Y2; ++y)
        for (int x = X1; x <= X2; ++x)
            v.push_back({x, y, 0xFF000000});
    return v;
}

// Rect has an exclusive right and bottom; Left, Top, Width and Height are the same box as a size.
// A picture without ink expects {0, 0, 1, 1}.
struct BoxCase {
    const char* Name;
    int W, H;
    std::vector<Dot> Dots;
    TColor32 Ground;
    TRect Rect;
    int Left, Top, Width, Height;
};

} // namespace

// The cases show that any pixel whose RGB is not 0xFFFFFF is ink, whatever its alpha, and that a 0
// x 0 picture counts as blank.
TEST(Ink, RectAndBox)
{
    const std::vector<BoxCase> cases = {
        {"white 256", 256, 256, {}, 0xFFFFFFFF, {0, 0, 1, 1}, 0, 0, 1, 1},
        {"empty 0x0", 0, 0, {}, 0xFFFFFFFF, {0, 0, 1, 1}, 0, 0, 1, 1},
        {"white, alpha 0", 256, 256, {}, 0x00FFFFFF, {0, 0, 1, 1}, 0, 0, 1, 1},
        {"one pixel", 256, 256, {{10, 20, 0xFF000000}}, 0xFFFFFFFF, {10, 20, 11, 21}, 10, 20, 1, 1},
        {"block", 256, 256, Block(5, 30, 15, 40), 0xFFFFFFFF, {5, 30, 16, 41}, 5, 30, 11, 11},
        {"pixel at origin", 256, 256, {{0, 0, 0xFF000000}}, 0xFFFFFFFF, {0, 0, 1, 1}, 0, 0, 1, 1},
        {"last pixel", 256, 256, {{255, 255, 0xFF000000}}, 0xFFFFFFFF, {255, 255, 256, 256}, 255, 255, 1, 1},
        {"red 254 is ink", 256, 256, {{7, 9, 0xFFFEFFFF}}, 0xFFFFFFFF, {7, 9, 8, 10}, 7, 9, 1, 1},
        {"light grey is ink, alpha ignored", 64, 32, {{3, 4, 0x00FEFEFE}}, 0x00FFFFFF, {3, 4, 4, 5}, 3, 4, 1, 1},
        // The left edge comes from a lower row than the top edge.
        // Widths that are no multiple of the scan's block size.
        {"odd width, ink in the last column", 13, 7, {{12, 6, 0xFF000000}, {1, 3, 0xFF000000}}, 0xFFFFFFFF, {1, 3, 13, 7}, 1, 3, 12, 4},
        {"odd width, ink in a middle block", 37, 3, {{17, 1, 0xFF000000}, {22, 2, 0xFF000000}}, 0xFFFFFFFF, {17, 1, 23, 3}, 17, 1, 6, 2},
        {"diagonal", 50, 40, {{30, 2, 0xFF000000}, {4, 35, 0xFF808080}}, 0xFFFFFFFF, {4, 2, 31, 36}, 4, 2, 27, 34},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBitmap32 b = Picture(c.W, c.H, c.Dots, c.Ground);
        // -7 is no possible result, so an output the call leaves untouched fails the check.
        TRect r{-7, -7, -7, -7};
        GetInkRect(b, r);
        EXPECT_EQ(r, c.Rect);
        int l = -7, t = -7, w = -7, h = -7;
        GetInkBox(b, l, t, w, h);
        EXPECT_EQ(l, c.Left);
        EXPECT_EQ(t, c.Top);
        EXPECT_EQ(w, c.Width);
        EXPECT_EQ(h, c.Height);
        // The four edges one by one agree with the rectangle.
        EXPECT_EQ(FindInkEdge(b, 0), c.Rect.Top);
        // Side codes: 0 top, 255 bottom, 240 left, 15 right. A blank picture gives 0 for each,
        // which matches the Rect {0, 0, 1, 1}: Bottom - 1 and Right - 1 are both 0.
        EXPECT_EQ(FindInkEdge(b, 255), c.Rect.Bottom - 1);
        EXPECT_EQ(FindInkEdge(b, 240), c.Rect.Left);
        EXPECT_EQ(FindInkEdge(b, 15), c.Rect.Right - 1);
    }
}

// Side codes other than the four give 0 even though the block puts ink at column 5, row 6.
TEST(Ink, UnknownSideCodeGivesZero)
{
    const TBitmap32 b = Picture(20, 20, Block(5, 6, 10, 12));
    for (int side : {1, 2, 16, 128, 254})
        EXPECT_EQ(FindInkEdge(b, static_cast<uint8_t>(side)), 0) << side;
}

TEST(Ink, BitmapSize)
{
    const TBitmap32 b = Picture(31, 17, {});
    int w = 0, h = 0;
    GetBitmap32Size(b, w, h);
    EXPECT_EQ(w, 31);
    EXPECT_EQ(h, 17);
}

// ColorGray is the truncated mean of the three channels: 0x0102FF gives (1 + 2 + 255) / 3 = 86,
// and 0x0000FE gives 254 / 3 = 84.
TEST(Ink, GrayValues)
{
    const struct {
        TColor C;
        int Gray;
    } colors[] = {{0xFFFFFF, 255}, {0x0102FF, 86}, {0xFF000000, 0}, {0x000000, 0}, {0x0000FE, 254 / 3}};
    for (const auto& c : colors)
        EXPECT_EQ(ColorGray(c.C), c.Gray) << std::hex << c.C;

    // The 32-bit colour drops its alpha; red and blue swap places.
    EXPECT_EQ(Color32Gray(0x00FFFFFF), 255);
    // The same channels as 0x0102FF in the other byte order give the same 86.
    EXPECT_EQ(Color32Gray(0xFFFF0201), 86);
    EXPECT_EQ(Color32Gray(0xFF000000), 0);
}

// Count is the number of pixels whose grey differs from Gray. With Gray 0, the 99 white pixels of
// the 100 count and the black one does not. Red 254 counts, since (254 + 255 + 255) / 3 = 254.
TEST(Ink, CountPixelsNotGray)
{
    const struct {
        const char* Name;
        std::vector<Dot> Dots;
        int Gray;
        int Count;
    } cases[] = {
        {"white", {}, 255, 0},
        {"one grey 254", {{3, 3, 0xFFFEFEFE}}, 255, 1},
        {"red 254 only", {{3, 3, 0xFFFEFFFF}}, 255, 1},
        {"two black", {{0, 0, 0xFF000000}, {9, 9, 0x00000000}}, 255, 2},
        {"counting black", {{0, 0, 0xFF000000}}, 0, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CountPixelsNotGray(Picture(10, 10, c.Dots), c.Gray), c.Count);
    }
    EXPECT_EQ(CountPixelsNotGray(Picture(0, 0, {}), 255), 0);
}

// The scans read rows in blocks; they must give what the plain pixel-by-pixel
// scans of each side give.
TEST(Ink, EdgesMatchPlainScans)
{
    // The reference scan finds the first ink row or column from the given side, one pixel at a
    // time, and gives 0 when there is none, as FindInkEdge does.
    auto plain = [](const TBitmap32& b, int side) {
        const int w = b.Width(), h = b.Height();
        auto ink = [&](int x, int y) { return (b.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF; };
        if (side == 0)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (ink(x, y)) return y;
        if (side == 255)
            for (int y = h - 1; y >= 0; --y)
                for (int x = 0; x < w; ++x)
                    if (ink(x, y)) return y;
        if (side == 240)
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    if (ink(x, y)) return x;
        if (side == 15)
            for (int x = w - 1; x >= 0; --x)
                for (int y = 0; y < h; ++y)
                    if (ink(x, y)) return x;
        return 0;
    };
    // A fixed-seed linear congruential generator. Shifting out the low 8 bits drops the bits with
    // the shortest cycles before the modulo.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        // Widths from 1 to 70 and heights from 1 to 40, so most rows end part way through a scan
        // block.
        const int w = 1 + static_cast<int>(next(70)), h = 1 + static_cast<int>(next(40));
        std::vector<Dot> dots;
        const int n = static_cast<int>(next(4));
        for (int i = 0; i < n; ++i)
            dots.push_back({static_cast<int>(next(w)), static_cast<int>(next(h)), next(2) ? 0xFF000000u : 0x00FFFFFEu});
        const TBitmap32 b = Picture(w, h, dots);
        SCOPED_TRACE(testing::Message() << "round " << round << " size " << w << "x" << h);
        TRect r;
        GetInkRect(b, r);
        // The rectangle built from the plain scans: right and bottom are one past the last ink
        // column and row.
        EXPECT_EQ(r, (TRect{plain(b, 240), plain(b, 0), plain(b, 15) + 1, plain(b, 255) + 1}));
        for (int side : {0, 255, 240, 15})
            EXPECT_EQ(FindInkEdge(b, static_cast<uint8_t>(side)), plain(b, side)) << side;
    }
}

namespace {

// A 1-bit bitmap file, white ground (palette entry 0 white, 1 black), with
// ink at the given pixels; rows bottom-up, or top-down when TopDown.
void Write1BitBmp(const std::string& Path, int W, int H, const std::vector<std::pair<int, int>>& Ink,
                  bool TopDown = false)
{
    // Rows are padded to whole 4-byte words: W = 13 gives (13 + 31) / 32 * 4 = 4 bytes, and W =
    // 8192 gives 1024.
    const size_t rowBytes = (static_cast<size_t>(W) + 31) / 32 * 4;
    // 62 bytes: the 14-byte file header, the 40-byte info header and two 4-byte palette entries.
    // Zeroed fields leave compression off.
    std::string f(62, '\0');
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    // The file size, then the offset of the pixel rows.
    put32(2, static_cast<uint32_t>(62 + rowBytes * H));
    put32(10, 62);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(W));
    // A negative height marks the rows as stored top-down.
    put32(22, static_cast<uint32_t>(TopDown ? -H : H));
    // One plane at offset 26, one bit per pixel at offset 28.
    f[26] = 1;
    f[28] = 1;
    put32(54, 0x00FFFFFF);   // white
    put32(58, 0);            // black
    std::string rows(rowBytes * static_cast<size_t>(H), '\0');
    for (const auto& [x, y] : Ink) {
        // Bottom-up files store the picture's last row first.
        const size_t fileRow = TopDown ? static_cast<size_t>(y) : static_cast<size_t>(H - 1 - y);
        // The high bit is the leftmost pixel: x = 10 sets mask 0x80 >> 2 in byte 1. A set bit
        // picks palette entry 1, black.
        rows[fileRow * rowBytes + static_cast<size_t>(x) / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
    WriteNative(Path, f + rows);
}

// A 1-bit grey PNG of W x H, all white, written a row at a time.
void WriteWhitePng(const std::string& Path, uint32_t W, uint32_t H)
{
    FILE* fp = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, W, H, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // In a 1-bit grey PNG a set bit is white, so rows of 0xFF bytes, (W + 7) / 8 per row, make the
    // whole picture white.
    std::vector<png_byte> row((W + 7) / 8, 0xFF);
    for (uint32_t y = 0; y < H; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

// Work in a child that may take at most ExtraBytes of address space beyond
// what it has at the start, and at most 60 seconds.
std::string RunCapped(long long ExtraBytes, const std::function<std::string()>& Work)
{
    // ExtraAddressSpace caps growth beyond the child's start, so the test harness's own memory is
    // not counted.
    ChildLimits limits;
    limits.ExtraAddressSpace = ExtraBytes;
    limits.Seconds = 60;
    return RunInChild(limits, Work);
}

// Turns the file's ink box into text so that a child process can hand it back. A "blank" or "ink"
// prefix keeps the two apart, since both may carry the same numbers.
std::string BoxText(const std::string& Name)
{
    int l = -7, t = -7, w = -7, h = -7;
    const bool ink = GetPictureInkBox(Name, l, t, w, h);
    return (ink ? "ink " : "blank ") + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," +
           std::to_string(h);
}

} // namespace

// The ink box from the file is the box of the loaded picture, for every kind
// and layout of picture file.
TEST(Ink, PictureFileBoxIsTheLoadedPicturesBox)
{
    TempProgramFolder f;
    uint32_t seed = 777;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<std::string> names;
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(next(300)), h = 1 + static_cast<int>(next(40));
        std::vector<std::pair<int, int>> ink;
        const int n = static_cast<int>(next(4));
        for (int i = 0; i < n; ++i)
            ink.push_back({static_cast<int>(next(w)), static_cast<int>(next(h))});
        const std::string base = "p" + std::to_string(round);
        // Odd rounds store rows top-down, so both layouts are read.
        Write1BitBmp(f.Native("pic/" + base + "_1.bmp"), w, h, ink, round % 2 == 1);
        std::vector<Dot> dots;
        for (const auto& [x, y] : ink)
            dots.push_back({x, y, 0xFF000000});
        TBitmap32 b = Picture(w, h, dots);
        // The same picture also goes through SaveGraphicFile in three formats, so each format is
        // measured against its own loaded form.
        for (const char* ext : {".bmp", ".png", ".gif"}) {
            SaveGraphicFile(f.Win() + "pic\\" + base + ext, b);
            names.push_back(base + ext);
        }
        names.push_back(base + "_1.bmp");
    }
    // LoadGraphicFile runs for this file outside any try, so its expected text comes from whatever
    // that load leaves in the bitmap.
    WriteNative(f.Native("pic/a.txt"), "not a picture");
    names.push_back("a.txt");
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        TBitmap32 b;
        LoadGraphicFile(f.Win() + "pic\\" + n, b);
        int l = 0, t = 0, w = 0, h = 0;
        GetInkBox(b, l, t, w, h);
        // Blank when no pixel differs from pure white. The box numbers come from GetInkBox either
        // way.
        const bool blank = CountPixelsNotGray(b, 255) == 0;   // grey 255 is pure white
        EXPECT_EQ(BoxText(f.Win() + "pic\\" + n), (blank ? "blank " : "ink ") + std::to_string(l) + "," +
                                                         std::to_string(t) + "," + std::to_string(w) + "," +
                                                         std::to_string(h));
    }
    // A truncated bitmap fails as loading it does.
    WriteNative(f.Native("pic/cut.bmp"), ReadNative(f.Native("pic/p0_1.bmp")).substr(0, 64));
    TBitmap32 b;
    std::string loadError, boxError;
    // The cut file keeps the 62-byte header and 2 bytes of rows. Both messages are caught so they
    // can be compared word for word.
    try {
        LoadGraphicFile(f.Win() + "pic\\cut.bmp", b);
    } catch (const Exception& e) {
        loadError = e.Message();
    }
    try {
        BoxText(f.Win() + "pic\\cut.bmp");
    } catch (const Exception& e) {
        boxError = e.Message();
    }
    EXPECT_NE(loadError, "");
    EXPECT_EQ(boxError, loadError);
}

// A small legal file may declare a picture of 8192 x 8192: measuring it
// stays within a few megabytes, in the frame check too; a kind that is
// decoded whole is refused at that size instead of taking the memory.
TEST(Ink, LargePicturesStayWithin64MiB)
{
    TempProgramFolder f;
    // Each file is 62 + 8192 * 1024 bytes, 8 MiB, while a 32-bit picture of that size needs 256
    // MiB, four times the cap.
    Write1BitBmp(f.Native("pic/big.bmp"), 8192, 8192, {{100, 7000}, {8000, 50}});
    Write1BitBmp(f.Native("pic/big2.bmp"), 8192, 8192, {{90, 300}}, true);
    constexpr long long kCap = 64LL << 20;
    // Ink at (100, 7000) and (8000, 50): left 100, top 50, width 8000 - 100 + 1 = 7901, height
    // 7000 - 50 + 1 = 6951.
    EXPECT_EQ(RunCapped(kCap, [&] { return BoxText(f.Win() + "pic\\big.bmp"); }), "ink 100,50,7901,6951");
    // The frame check covers every picture in the folder: x1 90 comes from big2, y1 50 from big,
    // and x9 8001 and y9 7001 lie one past the last ink. big.png is written only after this check,
    // so it is not yet there to read.
    EXPECT_EQ(RunCapped(kCap, [&] {
                  TMemoryMemo memo;
                  return CheckPicFrame(f.Win() + "pic\\", memo);
              }),
              "pic x1:90,y1:50;x9:8001,y9:7001");
    // The TTX stage's widths read the same pictures (three characters: the
    // ink's width).
    EXPECT_EQ(RunCapped(kCap, [&] { return BuildGlyphTableLines(30, ListOf({"1=x,uni0041,big,AAA"})); }),
              "<mtx name=\"uni0041\" width=\"8001\" lsb=\"100\"/>\r\n");

    // A PNG is decoded whole, so this one must be refused at its declared size rather than
    // measured.
    WriteWhitePng(f.Native("pic/big.png"), 8192, 8192);
    const std::string png = RunCapped(kCap, [&] { return BoxText(f.Win() + "pic\\big.png"); });
    EXPECT_NE(png.find("exception: PNG image is not valid: the image is too large (8192 x 8192 pixels"), std::string::npos)
        << png;
}

// A large picture goes to its file in two colours, thresholded halfway
// between black and white, and every reader of pictures reads that file:
// the frame check's box and the loaded picture agree with the threshold.
TEST(Ink, TwoColourPictureRoundTrip)
{
    // 37 is no multiple of 8, and 300 and 1024 give long rows.
    TempProgramFolder f;
    for (const int side : {37, 300, 1024}) {
        SCOPED_TRACE(side);
        // Greys on a diagonal band, each level around the threshold once.
        TBitmap32 grey = Picture(side, side, {});
        // Channel sums against the threshold of 382: 0x7F * 3 = 381 is ink, 0x80 * 3 = 384 is not,
        // transparent black is ink, 0x7E + 0x81 + 0x80 = 383 and 385 are not, and near-white is
        // not.
        const TColor32 levels[] = {0xFF7F7F7F, 0xFF808080, 0x00000000, 0xFF7E8180, 0xFF818080, 0xFFFEFEFE};
        std::vector<std::pair<int, int>> ink;
        for (int i = 0; i < side / 3; ++i) {
            // i stays below side / 3, which is below side - 2, so each i gets its own row and no
            // pixel is painted twice.
            const int x = 2 + i * 2 % (side - 4), y = 1 + i % (side - 2);
            const TColor32 c = levels[i % std::size(levels)];
            grey.SetPixel(x, y, c);
            const unsigned sum = ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
            if (sum <= 382)
                ink.push_back({x, y});
        }
        std::vector<uint8_t> rows;
        PackInkBits(grey, rows);
        ASSERT_EQ(rows.size(), InkBitmapRowBytes(side) * static_cast<size_t>(side));
        const std::string name = f.Win() + "pic\\g" + std::to_string(side) + ".bmp";
        SaveInkBitmap(name, side, side, rows);
        // The file holds exactly the 62-byte header and the packed rows.
        EXPECT_EQ(ReadNative(f.Native("pic/g" + std::to_string(side) + ".bmp")).size(), 62 + rows.size());

        TBitmap32 back;
        LoadGraphicFile(name, back);
        ASSERT_EQ(back.Width(), side);
        ASSERT_EQ(back.Height(), side);
        std::vector<std::pair<int, int>> got;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // After the round trip, every pixel must be pure black or pure white.
                const TColor32 c = back.ScanLine(y)[x] & 0x00FFFFFF;
                ASSERT_TRUE(c == 0 || c == 0x00FFFFFF) << x << "," << y;
                if (c == 0)
                    got.push_back({x, y});
            }
        // Sorted by row and then column, the order in which the scan above collects got.
        std::sort(ink.begin(), ink.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        EXPECT_EQ(got, ink);
        int l = 0, t = 0, w = 0, h = 0;
        GetInkBox(back, l, t, w, h);
        EXPECT_EQ(BoxText(name), "ink " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) +
                                     "," + std::to_string(h));
    }
    // A picture without ink stays blank.
    std::vector<uint8_t> rows;
    // Mid grey sums to 384, above the threshold, so the packed picture has no ink and the box is
    // the blank {0, 0, 1, 1}.
    PackInkBits(Picture(300, 20, {{5, 5, 0xFF808080}}), rows);
    SaveInkBitmap(f.Win() + "pic\\blank.bmp", 300, 20, rows);
    EXPECT_EQ(BoxText(f.Win() + "pic\\blank.bmp"), "blank 0,0,1,1");
}
