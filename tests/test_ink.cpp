#include <gtest/gtest.h>

#include <vector>

#include "pipeline/GlyphPipeline.h"

namespace {

struct Dot {
    int X, Y;
    TColor32 C;
};

TBitmap32 Picture(int W, int H, const std::vector<Dot>& Dots, TColor32 Ground = 0xFFFFFFFF)
{
    TBitmap32 b;
    b.SetSize(W, H);
    b.Clear(Ground);
    for (const Dot& d : Dots)
        b.SetPixel(d.X, d.Y, d.C);
    return b;
}

std::vector<Dot> Block(int X1, int Y1, int X2, int Y2)
{
    std::vector<Dot> v;
    for (int y = Y1; y <= Y2; ++y)
        for (int x = X1; x <= X2; ++x)
            v.push_back({x, y, 0xFF000000});
    return v;
}

struct BoxCase {
    const char* Name;
    int W, H;
    std::vector<Dot> Dots;
    TColor32 Ground;
    TRect Rect;
    int Left, Top, Width, Height;
};

} // namespace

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
        EXPECT_EQ(FindInkEdge(b, 255), c.Rect.Bottom - 1);
        EXPECT_EQ(FindInkEdge(b, 240), c.Rect.Left);
        EXPECT_EQ(FindInkEdge(b, 15), c.Rect.Right - 1);
    }
}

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
    EXPECT_EQ(Color32Gray(0xFFFF0201), 86);
    EXPECT_EQ(Color32Gray(0xFF000000), 0);
}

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
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + static_cast<int>(next(70)), h = 1 + static_cast<int>(next(40));
        std::vector<Dot> dots;
        const int n = static_cast<int>(next(4));
        for (int i = 0; i < n; ++i)
            dots.push_back({static_cast<int>(next(w)), static_cast<int>(next(h)), next(2) ? 0xFF000000u : 0x00FFFFFEu});
        const TBitmap32 b = Picture(w, h, dots);
        SCOPED_TRACE(testing::Message() << "round " << round << " size " << w << "x" << h);
        TRect r;
        GetInkRect(b, r);
        EXPECT_EQ(r, (TRect{plain(b, 240), plain(b, 0), plain(b, 15) + 1, plain(b, 255) + 1}));
        for (int side : {0, 255, 240, 15})
            EXPECT_EQ(FindInkEdge(b, static_cast<uint8_t>(side)), plain(b, side)) << side;
    }
}
