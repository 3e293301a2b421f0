#include "platform/GR32.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>

#include "platform/BmpFile.h"
#include "platform/CodePage.h"
#include "platform/FontLookup.h"

// ---------------------------------------------------------------------------
// Pixels

void TBitmap32::SetSize(int w, int h) { ResizePicture(width_, height_, pixels_, w, h); }

// One row filled by hand, the rest copied from it in growing blocks: the
// glyph stage clears a 256 x 256 picture per glyph.
void TBitmap32::Clear(TColor32 color)
{
    const size_t n = pixels_.size();
    if (n == 0)
        return;
    TColor32* p = pixels_.data();
    const size_t first = std::min<size_t>(n, 64);
    for (size_t i = 0; i < first; ++i)
        p[i] = color;
    for (size_t done = first; done < n;) {
        const size_t k = std::min(done, n - done);
        std::memcpy(p + done, p, k * sizeof(TColor32));
        done += k;
    }
}

void TBitmap32::Assign(const TPersistent& source)
{
    if (const auto* b = dynamic_cast<const TBitmap32*>(&source)) {
        if (b != this) {
            width_ = b->width_;
            height_ = b->height_;
            pixels_ = b->pixels_;
        }
        return;
    }
    if (const auto* b = dynamic_cast<const TBitmap*>(&source)) {
        const size_t w = static_cast<size_t>(b->Width()), h = static_cast<size_t>(b->Height());
        std::vector<TColor32> px(w * h, 0);
        if (b->Pixels().size() >= w * h)
            FlipRows(b->Pixels().data(), px.data(), w, h);
        width_ = b->Width();
        height_ = b->Height();
        pixels_ = std::move(px);
        return;
    }
    source.AssignTo(*this);
}

void TBitmap32::AssignTo(TPersistent& dest) const
{
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
        std::vector<TColor32> px(pixels_.size());
        FlipRows(pixels_.data(), px.data(), static_cast<size_t>(width_), static_cast<size_t>(height_));
        b->SetBitsPerPixel(32);
        b->SetPixels(width_, height_, std::move(px));
        return;
    }
    TPersistent::AssignTo(dest);
}

bool TBitmap32::LoadPlainBitmapFile(const std::string& winPath)
{
    // Pictures of one size follow each other (the frame check): each is read
    // whole into the second buffer, which then changes places with the first.
    if (!pixels_.empty()) {
        incoming_.resize(pixels_.size());
        if (ReadPlainBitmapFileOfSize(winPath, width_, height_, incoming_.data())) {
            pixels_.swap(incoming_);
            return true;
        }
    }
    int w = 0, h = 0;
    if (!ReadPlainBitmapFile(winPath, w, h, pixels_))
        return false;
    width_ = w;
    height_ = h;
    return true;
}

// ---------------------------------------------------------------------------
// Text

namespace {

// Each colour channel v becomes v * keep / 255, rounded; red and blue are
// worked together in the two halves of one word ((t + t / 256) / 256 with
// t = v * keep + 128 is the rounded quotient for these ranges).
inline TColor32 TextInkShade(TColor32 p, uint32_t keep)
{
    uint32_t rb = (p & 0x00FF00FFu) * keep + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = ((p >> 8) & 0xFFu) * keep + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return (p & 0xFF000000u) | rb | (g << 8);
}

#if defined(__SSE2__)
// TextInkShade on four pixels at once in 16-bit lanes; the fourth byte is
// given keep 255, which leaves it as it is, and coverage 0 leaves a pixel as
// it is.
inline void TextInkShade4(TColor32* p, const unsigned char* cover)
{
    uint32_t c4;
    std::memcpy(&c4, cover, 4);
    __m128i keep = _mm_sub_epi8(_mm_set1_epi8(-1), _mm_cvtsi32_si128(static_cast<int>(c4)));
    keep = _mm_unpacklo_epi8(keep, keep);
    keep = _mm_unpacklo_epi16(keep, keep);
    keep = _mm_or_si128(keep, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi8(keep, zero)), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi8(keep, zero)), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}
#endif

// One row of coverage blended as black ink. Most of a glyph's box is empty
// and skipped eight pixels at a time; the rest is worked without branches,
// which the mix of edge values would mispredict.
void TextInkRow(TColor32* line, const unsigned char* cover, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, cover + x, 8);
        if (eight == 0)
            continue;
#if defined(__SSE2__)
        TextInkShade4(line + x, cover + x);
        TextInkShade4(line + x + 4, cover + x + 4);
#else
        for (int k = 0; k < 8; ++k)
            line[x + k] = TextInkShade(line[x + k], 255u - cover[x + k]);
#endif
    }
    for (; x < n; ++x)
        if (cover[x] != 0)
            line[x] = TextInkShade(line[x], 255u - cover[x]);
}

long long FloorDiv64(long long v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

bool AnyCoverage(const unsigned char* cover, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, cover + i, 8);
        if (eight != 0)
            return true;
    }
    for (; i < n; ++i)
        if (cover[i] != 0)
            return true;
    return false;
}

} // namespace

// Draws a loaded glyph of Face with its origin at (Pen, Baseline), rows
// counted upward from the bottom edge; gives the pen's advance in pixels.
long long TBitmap32::DrawGlyphAt(FT_FaceRec_* face, unsigned glyph, long long pen, long long baseline, TTextReport& report)
{
    const long long right64 = static_cast<long long>(width_) * 64, top64 = static_cast<long long>(height_) * 64;
    FT_GlyphSlot slot = face->glyph;
    const long long advance = (slot->advance.x + 32) >> 6;

    if (glyph != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
        // The outline's own extent, not its control points': a curve's
        // control point may lie outside what it draws.
        FT_BBox ink;
        FT_Outline_Get_BBox(&slot->outline, &ink);
        const long long past = std::max({-(pen * 64 + ink.xMin), pen * 64 + ink.xMax - right64,
                                          -(baseline * 64 + ink.yMin), baseline * 64 + ink.yMax - top64});
        if (past > 0 && ink.xMax > ink.xMin && ink.yMax > ink.yMin)
            report.Reach = std::max(report.Reach, (past + 63) / 64);

        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const long long left = pen + FloorDiv64(box.xMin);
        const long long right = pen + FloorDiv64(box.xMax + 63);
        const long long bottom = baseline + FloorDiv64(box.yMin);
        const long long top = baseline + FloorDiv64(box.yMax + 63);
        if (right > 0 && left < width_ && top > 0 && bottom < height_ && right > left && top > bottom) {
            // The rasterizer writes the coverage of the glyph's visible
            // part into a byte per pixel, blended afterwards row by row:
            // cheaper than a call back per run of pixels.
            const int x0 = static_cast<int>(std::max(0LL, left));
            const int x1 = static_cast<int>(std::min<long long>(width_, right));
            const int y0 = static_cast<int>(std::max(0LL, bottom));   // rasterizer rows
            const int y1 = static_cast<int>(std::min<long long>(height_, top));
            const int w = x1 - x0, h = y1 - y0;
            static thread_local std::vector<unsigned char> cover;
            cover.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
            FT_Bitmap target{};
            target.rows = static_cast<unsigned>(h);
            target.width = static_cast<unsigned>(w);
            target.pitch = w;   // first row on top
            target.buffer = cover.data();
            target.num_grays = 256;
            target.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>((pen - x0) * 64),
                                 static_cast<FT_Pos>((baseline - y0) * 64));
            FT_Raster_Params params{};
            params.source = &slot->outline;
            params.target = &target;
            params.flags = FT_RASTER_FLAG_AA;
            FT_Outline_Render(FontLibrary(), &slot->outline, &params);
            const int firstRow = height_ - y1;
            for (int r = 0; r < h; ++r)
                TextInkRow(ScanLine(firstRow + r) + x0,
                           cover.data() + static_cast<size_t>(r) * static_cast<size_t>(w), w);
            if (!report.Ink)
                report.Ink = AnyCoverage(cover.data(), cover.size());
        }
    }
    return advance;
}

void TBitmap32::Textout(int x, int y, const std::string& text, TTextReport* Report)
{
    TTextReport scratch;
    TTextReport& report = Report ? *Report : scratch;
    report = TTextReport{};
    if (text.empty())
        return;
    const std::u16string wide = AnsiToWide(text);
    FontFace* font = FaceFor(Font.Name);
    const bool drawable = font && width_ > 0 && height_ > 0 && font->SetPixelsPerEm(font->PixelsPerEm(Font.Size));

    long long pen = x;
    // Rasterizer rows count upward from the bitmap's bottom edge.
    const long long baseline =
        drawable ? static_cast<long long>(height_) - (static_cast<long long>(y) + font->ascender) : 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        if (!font) {
            ++report.Missing;
            continue;
        }
        FontFace* use = FaceForChar(Font.Name, *font, cp);
        if (drawable && !use->SetPixelsPerEm(font->ppem))
            use = font;
        FT_Face face = use->face;
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        if (glyph == 0)
            ++report.Missing;
        if (!drawable || FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        pen += DrawGlyphAt(face, glyph, pen, baseline, report);
    }
}

bool TextInkBounds(const std::string& FontName, int Ppem, const std::string& Text, TInkBounds& B)
{
    B = TInkBounds{};
    FontFace* font = FaceFor(FontName);
    if (Text.empty() || !font || !font->SetPixelsPerEm(Ppem))
        return false;
    const std::u16string wide = AnsiToWide(Text);
    long long pen = 0;
    bool any = false;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        // Face, glyph and pen as Textout takes them.
        FontFace* use = FaceForChar(FontName, *font, cp);
        if (!use->SetPixelsPerEm(font->ppem))
            use = font;
        FT_Face face = use->face;
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        if (glyph != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox ink;
            FT_Outline_Get_BBox(&slot->outline, &ink);
            if (ink.xMax > ink.xMin && ink.yMax > ink.yMin) {
                const long long x0 = pen * 64 + ink.xMin, x1 = pen * 64 + ink.xMax;
                B.XMin = any ? std::min(B.XMin, x0) : x0;
                B.XMax = any ? std::max(B.XMax, x1) : x1;
                B.YMin = any ? std::min<long long>(B.YMin, ink.yMin) : ink.yMin;
                B.YMax = any ? std::max<long long>(B.YMax, ink.yMax) : ink.yMax;
                any = true;
            }
        }
        pen += (slot->advance.x + 32) >> 6;
    }
    return any;
}

void TBitmap32::GlyphOut(int x, int y, unsigned Glyph, TTextReport* Report)
{
    TTextReport scratch;
    TTextReport& report = Report ? *Report : scratch;
    report = TTextReport{};
    FontFace* font = FaceFor(Font.Name);
    if (!font || Glyph == 0 || Glyph >= static_cast<unsigned>(font->face->num_glyphs)) {
        ++report.Missing;
        return;
    }
    if (width_ <= 0 || height_ <= 0 || !font->SetPixelsPerEm(font->PixelsPerEm(Font.Size)) ||
        FT_Load_Glyph(font->face, Glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return;
    DrawGlyphAt(font->face, Glyph, x, static_cast<long long>(height_) - (static_cast<long long>(y) + font->ascender),
                report);
}
