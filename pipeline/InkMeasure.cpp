// Where the ink of a glyph picture lies: edges, ink box and grey counts.
#include "pipeline/GlyphPipeline.h"
#include "toolkit/GrBlend.h"

namespace {

constexpr TColor32 kRgbMask = 0x00FFFFFF;

// Ink is anything but white; alpha plays no part.
inline bool IsInk(TColor32 c) { return (c & kRgbMask) != kRgbMask; }

// Whole-row test without an early exit inside the row, so the compiler can
// vectorise it; rows are short and most glyph rows are all white.
inline bool RowHasInk(const TColor32* row, int w)
{
    TColor32 acc = 0;
    for (int x = 0; x < w; ++x)
        acc |= ~row[x] & kRgbMask;
    return acc != 0;
}

// The first ink column of the picture is the smallest first-ink column of
// any row; only columns left of the best so far need a look.
int LeftEdge(const TColor32* bits, int w, int y0, int y1)
{
    int best = w;
    for (int y = y0; y <= y1 && best > 0; ++y) {
        const TColor32* row = bits + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < best; ++x)
            if (IsInk(row[x])) {
                best = x;
                break;
            }
    }
    return best == w ? 0 : best;
}

int RightEdge(const TColor32* bits, int w, int y0, int y1)
{
    int best = -1;
    for (int y = y0; y <= y1 && best < w - 1; ++y) {
        const TColor32* row = bits + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = w - 1; x > best; --x)
            if (IsInk(row[x])) {
                best = x;
                break;
            }
    }
    return best < 0 ? 0 : best;
}

int TopEdge(const TColor32* bits, int w, int h)
{
    for (int y = 0; y < h; ++y)
        if (RowHasInk(bits + static_cast<size_t>(y) * static_cast<size_t>(w), w))
            return y;
    return 0;
}

int BottomEdge(const TColor32* bits, int w, int h)
{
    for (int y = h - 1; y >= 0; --y)
        if (RowHasInk(bits + static_cast<size_t>(y) * static_cast<size_t>(w), w))
            return y;
    return 0;
}

} // namespace

int ColorGray(TColor Color)
{
    const int r = static_cast<int>(Color & 0xFF);
    const int g = static_cast<int>((Color >> 8) & 0xFF);
    const int b = static_cast<int>((Color >> 16) & 0xFF);
    return (r + g + b) / 3;
}

int Color32Gray(TColor32 Color) { return ColorGray(WinColor(Color)); }

void GetBitmap32Size(const TBitmap32& Bmp, int& Width, int& Height)
{
    Width = Bmp.Width();
    Height = Bmp.Height();
}

int FindInkEdge(const TBitmap32& Bmp, uint8_t Side)
{
    int w = 0, h = 0;
    GetBitmap32Size(Bmp, w, h);
    if (w <= 0 || h <= 0)
        return 0;
    const TColor32* bits = Bmp.Bits();
    switch (Side) {
    case 0: return TopEdge(bits, w, h);
    case 255: return BottomEdge(bits, w, h);
    case 240: return LeftEdge(bits, w, 0, h - 1);
    case 15: return RightEdge(bits, w, 0, h - 1);
    default: return 0;
    }
}

void GetInkRect(const TBitmap32& Bmp, TRect& R)
{
    int w = 0, h = 0;
    GetBitmap32Size(Bmp, w, h);
    R = TRect{0, 0, 1, 1};
    if (w <= 0 || h <= 0)
        return;
    const TColor32* bits = Bmp.Bits();
    const int top = TopEdge(bits, w, h);
    const int bottom = BottomEdge(bits, w, h);
    // Rows outside top..bottom hold no ink, so the side scans skip them.
    R.Top = top;
    R.Bottom = bottom + 1;
    R.Left = LeftEdge(bits, w, top, bottom);
    R.Right = RightEdge(bits, w, top, bottom) + 1;
}

void GetInkBox(const TBitmap32& Bmp, int& Left, int& Top, int& Width, int& Height)
{
    TRect r;
    GetInkRect(Bmp, r);
    Left = r.Left;
    Top = r.Top;
    Width = RectWidth(r);
    Height = RectHeight(r);
}

int CountPixelsNotGray(const TBitmap32& Bmp, int Gray)
{
    int w = 0, h = 0;
    GetBitmap32Size(Bmp, w, h);
    if (w <= 0 || h <= 0)
        return 0;
    const TColor32* bits = Bmp.Bits();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        count += Color32Gray(bits[i]) != Gray;
    return count;
}
