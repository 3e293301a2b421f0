// Where the ink of a glyph picture lies: edges, ink box and grey counts.
#include <algorithm>

#include "pipeline/GlyphPipeline.h"
#include "platform/BmpFile.h"
#include "platform/PictureFiles.h"
#include "toolkit/GrBlend.h"
#include "toolkit/mq3sys.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr TColor32 kRgbMask = 0x00FFFFFF;

// Ink is anything but white; alpha plays no part.
inline bool IsInk(TColor32 c) { return (c & kRgbMask) != kRgbMask; }

// The scans run on every glyph picture, and most of a glyph picture is white
// ground: test a block of pixels (one SIMD register) at a time and look at
// single pixels only inside a block that holds ink.
constexpr int kBlock = 4;

#if defined(__GNUC__)
using PixelBlock = TColor32 __attribute__((vector_size(kBlock * sizeof(TColor32))));
#endif

#if defined(__SSE2__)
// A block is ground when every pixel, its fourth byte set, is all ones.
inline __m128i Grounded(const TColor32* p)
{
    return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                        _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

inline bool NotAllOnes(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_set1_epi32(-1))) != 0xFFFF; }

inline bool BlockHasInk(const TColor32* p) { return NotAllOnes(Grounded(p)); }

// Two neighbouring blocks with one test: the side scans mostly cross
// ground, where the test, not the loads, is the cost.
inline bool TwoBlocksHaveInk(const TColor32* p) { return NotAllOnes(_mm_and_si128(Grounded(p), Grounded(p + kBlock))); }
#else
inline bool BlockHasInk(const TColor32* p)
{
    TColor32 acc = 0;
    for (int i = 0; i < kBlock; ++i)
        acc |= ~p[i] & kRgbMask;
    return acc != 0;
}

inline bool TwoBlocksHaveInk(const TColor32* p) { return BlockHasInk(p) || BlockHasInk(p + kBlock); }
#endif

// First ink column of row in [From, To), or To when there is none.
int FirstInk(const TColor32* row, int From, int To)
{
    int x = From;
    for (; x + 2 * kBlock <= To; x += 2 * kBlock)
        if (TwoBlocksHaveInk(row + x))
            break;
    for (; x + kBlock <= To; x += kBlock)
        if (BlockHasInk(row + x))
            break;
    for (; x < To; ++x)
        if (IsInk(row[x]))
            return x;
    return To;
}

// Last ink column of row in [From, To), or From - 1 when there is none.
int LastInk(const TColor32* row, int From, int To)
{
    int x = To;
    for (; x - 2 * kBlock >= From; x -= 2 * kBlock)
        if (TwoBlocksHaveInk(row + x - 2 * kBlock))
            break;
    for (; x - kBlock >= From; x -= kBlock)
        if (BlockHasInk(row + x - kBlock))
            break;
    for (--x; x >= From; --x)
        if (IsInk(row[x]))
            return x;
    return From - 1;
}

// Whole rows are tested with one reduction at the end.
inline bool RowHasInk(const TColor32* row, int w)
{
    int x = 0;
#if defined(__GNUC__)
    PixelBlock acc{};
    for (; x + kBlock <= w; x += kBlock) {
        PixelBlock v;
        __builtin_memcpy(&v, row + x, sizeof v);
        acc |= ~v;
    }
    acc &= kRgbMask;
    TColor32 any = 0;
    for (int i = 0; i < kBlock; ++i)
        any |= acc[i];
    if (any)
        return true;
#endif
    for (; x < w; ++x)
        if (IsInk(row[x]))
            return true;
    return false;
}

// The side edges are found a band of columns at a time, from the side
// inwards, each band OR-ed down all the rows with no test per row: a row by
// row scan pays a test and a branch per row and crosses the ground left of
// the edge once for every row anyway.
constexpr int kBand = 4 * kBlock;

#if defined(__GNUC__)
// The band of columns x..x + kBand - 1, NOT of each pixel OR-ed down the rows
// y0..y1 and cut to the colour bits: nonzero where a column holds ink.
void InkDownBand(const TBitmap32& Bmp, int y0, int y1, int x, PixelBlock (&band)[4])
{
    PixelBlock a{}, b{}, c{}, d{};
    for (int y = y0; y <= y1; ++y) {
        const TColor32* p = Bmp.ScanLine(y) + x;
        PixelBlock v0, v1, v2, v3;
        __builtin_memcpy(&v0, p, sizeof v0);
        __builtin_memcpy(&v1, p + kBlock, sizeof v1);
        __builtin_memcpy(&v2, p + 2 * kBlock, sizeof v2);
        __builtin_memcpy(&v3, p + 3 * kBlock, sizeof v3);
        a |= ~v0;
        b |= ~v1;
        c |= ~v2;
        d |= ~v3;
    }
    band[0] = a & kRgbMask;
    band[1] = b & kRgbMask;
    band[2] = c & kRgbMask;
    band[3] = d & kRgbMask;
}

inline bool BandHasInk(const PixelBlock (&band)[4])
{
    const PixelBlock any = band[0] | band[1] | band[2] | band[3];
    TColor32 r = 0;
    for (int i = 0; i < kBlock; ++i)
        r |= any[i];
    return r != 0;
}

inline TColor32 BandColumn(const PixelBlock (&band)[4], int i) { return band[i / kBlock][i % kBlock]; }
#endif

// The first ink column of the picture is the smallest first-ink column of
// any row.
int LeftEdge(const TBitmap32& Bmp, int y0, int y1)
{
    const int w = Bmp.Width();
    int x = 0;
#if defined(__GNUC__)
    for (; x + kBand <= w; x += kBand) {
        PixelBlock band[4];
        InkDownBand(Bmp, y0, y1, x, band);
        if (BandHasInk(band))
            for (int i = 0;; ++i)
                if (BandColumn(band, i))
                    return x + i;
    }
#endif
    // The columns left over, row by row; only columns left of the best so
    // far need a look.
    int best = w;
    for (int y = y0; y <= y1 && best > x; ++y)
        best = FirstInk(Bmp.ScanLine(y), x, best);
    return best == w ? 0 : best;
}

int RightEdge(const TBitmap32& Bmp, int y0, int y1)
{
    const int w = Bmp.Width();
    int end = w;
#if defined(__GNUC__)
    for (; end - kBand >= 0; end -= kBand) {
        PixelBlock band[4];
        InkDownBand(Bmp, y0, y1, end - kBand, band);
        if (BandHasInk(band))
            for (int i = kBand - 1;; --i)
                if (BandColumn(band, i))
                    return end - kBand + i;
    }
#endif
    int best = -1;
    for (int y = y0; y <= y1 && best < end - 1; ++y)
        best = LastInk(Bmp.ScanLine(y), best + 1, end);   // stays best when the row adds nothing
    return best < 0 ? 0 : best;
}

// Row of the first ink pixel from the top, -1 when there is no ink.
int TopRow(const TBitmap32& Bmp, int w, int h)
{
    for (int y = 0; y < h; ++y)
        if (RowHasInk(Bmp.ScanLine(y), w))
            return y;
    return -1;
}

int BottomRow(const TBitmap32& Bmp, int w, int h)
{
    for (int y = h - 1; y >= 0; --y)
        if (RowHasInk(Bmp.ScanLine(y), w))
            return y;
    return -1;
}

inline int EdgeOrZero(int v) { return v < 0 ? 0 : v; }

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
    switch (Side) {
    case 0: return EdgeOrZero(TopRow(Bmp, w, h));
    case 255: return EdgeOrZero(BottomRow(Bmp, w, h));
    case 240: return LeftEdge(Bmp, 0, h - 1);
    case 15: return RightEdge(Bmp, 0, h - 1);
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
    const int top = TopRow(Bmp, w, h);
    if (top < 0)
        return;   // no ink: every edge is 0
    const int bottom = BottomRow(Bmp, w, h);
    // Rows outside top..bottom hold no ink, so the side scans skip them.
    R.Top = top;
    R.Bottom = bottom + 1;
    R.Left = LeftEdge(Bmp, top, bottom);
    R.Right = RightEdge(Bmp, top, bottom) + 1;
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
    // Only the count matters, not the order of the pixels.
    const TColor32* bits = Bmp.FileOrderPixels();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        count += Color32Gray(bits[i]) != Gray;
    return count;
}

namespace {

// Pictures of other kinds than bitmaps are decoded whole; this bound, or the
// settings' picture side when larger, keeps one such picture (and its copies
// on the way) to a few megabytes.
constexpr long long kMaxWholeGlyphPicturePixels = 1024 * 1024;

void BoxOrBlank(bool Ink, int L, int T, int R, int B, int& Left, int& Top, int& Width, int& Height)
{
    Left = Ink ? L : 0;
    Top = Ink ? T : 0;
    Width = Ink ? R - L : 1;
    Height = Ink ? B - T : 1;
}

} // namespace

bool GetPictureInkBox(const std::string& Name, int& Left, int& Top, int& Width, int& Height)
{
    std::string rest = Name;
    std::string ext;
    SplitLast(".", rest, ext);
    if (LowerCase(ext) == "bmp") {
        // A two-colour picture (a fine build's) straight from its bits;
        // any other row by row: the ink box is the rows with ink and the
        // widest reach of their first and last ink columns.
        int l = 0, t = 0, r = 0, b = 0;
        bool ink = false;
        int w = 0, h = 0;
        int top = -1, bottom = -1, left = 0, right = -1;
        if (ReadBitmapInkBoxOrRows(AppFullPath(Name), l, t, r, b, ink, w, h, [&](int y, const TColor32* row) {
                if (!RowHasInk(row, w))
                    return;
                if (top < 0) {
                    top = bottom = y;
                    left = w;
                }
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = FirstInk(row, 0, left);
                right = LastInk(row, right + 1, w);
            })) {
            BoxOrBlank(ink, l, t, r + 1, b + 1, Left, Top, Width, Height);
            return ink;
        }
        BoxOrBlank(top >= 0, left, top, right + 1, bottom + 1, Left, Top, Width, Height);
        return top >= 0;
    }
    const long long side = PictureSide();
    const WholePictureLimit limit(std::max(kMaxWholeGlyphPicturePixels, side * side));
    TBitmap32 bmp;
    LoadGraphicFile(Name, bmp);
    const int top = bmp.Width() > 0 ? TopRow(bmp, bmp.Width(), bmp.Height()) : -1;
    GetInkBox(bmp, Left, Top, Width, Height);
    return top >= 0;
}
