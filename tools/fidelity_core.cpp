/*
 * Measures how closely FreeType's rendering of a font matches reference pictures, all on one 256 x
 * 256 pixel grid. PictureInk turns a picture into a one-bit Mask. FontRenderer::Draw renders a
 * named glyph from the face into another Mask, and Compare scores the two masks by intersection
 * over union, also trying small shifts of the glyph. The FreeType library and face live in Impl.
 * The constructor opens them and the destructor releases them, so every Draw call uses the same
 * face.
 */
#include "tools/fidelity_core.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "platform/GR32.h"

namespace fidelity {

int Mask::Count() const
{
    int n = 0;
    for (const auto& row : rows)
        for (uint64_t w : row)
            n += std::popcount(w);
    return n;
}

Mask PictureInk(const TBitmap32& picture)
{
    Mask m;
    // Only the top-left 256 x 256 pixels of a larger picture are read. A smaller picture leaves
    // the rest of the mask empty.
    const int w = std::min(picture.Width(), kSize), h = std::min(picture.Height(), kSize);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor32 c = picture.Pixel(x, y);
            // Grey is the plain mean of the red, green and blue bytes. For example, 0x808080 gives
            // 128, which counts as paper, not ink.
            const int grey = (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
            if (grey < 128)
                m.Set(x, y);
        }
    return m;
}

struct FontRenderer::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    int baseline = 0;
    int originX = 0;
};

FontRenderer::FontRenderer(const std::string& nativePath, int OriginX, int BaselineRow)
    : impl_(std::make_unique<Impl>())
{
    if (FT_Init_FreeType(&impl_->lib) != 0)
        throw std::runtime_error("FreeType cannot start");
    if (FT_New_Face(impl_->lib, nativePath.c_str(), 0, &impl_->face) != 0) {
        FT_Done_FreeType(impl_->lib);
        throw std::runtime_error("not a font FreeType reads: " + nativePath);
    }
    // Setting the pixel size to the units per em makes one font unit one pixel. A face reporting
    // no units per em falls back to 256.
    const long upem = impl_->face->units_per_EM > 0 ? impl_->face->units_per_EM : kSize;
    FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(upem));
    impl_->originX = OriginX;
    // The pictures' em box starts at row 0; the typographic ascender is the
    // em top, whichever ascender the font has renderers space lines by.
    long ascender = impl_->face->ascender;
    // When there is no OS/2 table, or its version is 0xFFFF, the face's own ascender stays.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(impl_->face, FT_SFNT_OS2)))
        if (os2->version != 0xFFFF)
            ascender = os2->sTypoAscender;
    // A negative BaselineRow picks the ascender. For example, ascender 800 puts the baseline at
    // row 800.
    impl_->baseline = BaselineRow >= 0 ? BaselineRow : static_cast<int>(ascender);
}

FontRenderer::~FontRenderer()
{
    // The face is released before the library that created it.
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->lib);
}

int FontRenderer::BaselineRow() const { return impl_->baseline; }

bool FontRenderer::Draw(const std::string& glyphName, Mask& ink, std::vector<uint8_t>* coverage) const
{
    // Both outputs are cleared first, so a false return leaves no ink and zero coverage.
    ink = Mask();
    if (coverage)
        coverage->assign(static_cast<size_t>(kSize) * kSize, 0);
    FT_Face face = impl_->face;
    const FT_UInt index = FT_Get_Name_Index(face, glyphName.c_str());
    // Index 0 means no glyph has that name, except for .notdef, which is glyph 0 itself.
    if (index == 0 && glyphName != ".notdef")
        return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // bitmap_top is the height of the bitmap's top row above the baseline. With baseline 800 and
    // bitmap_top 700, drawing starts at row 100.
    const int left = impl_->originX + face->glyph->bitmap_left, top = impl_->baseline - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int y = top + static_cast<int>(r);
        if (y < 0 || y >= kSize)
            continue;
        // Rows are stepped by pitch, which may exceed the width.
        const unsigned char* src = bm.buffer + static_cast<long>(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int x = left + static_cast<int>(c);
            if (x < 0 || x >= kSize)
                continue;
            // This is the same 128 threshold as for pictures, but here high coverage means ink.
            if (src[c] >= 128)
                ink.Set(x, y);
            if (coverage)
                (*coverage)[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)] = src[c];
        }
    }
    return true;
}

namespace {

using Row = std::array<uint64_t, kSize / 64>;

// The row moved dx pixels right (left when negative); pixels moved out of
// the square are lost.
Row ShiftRow(const Row& r, int dx)
{
    if (dx == 0)
        return r;
    Row out{};
    const int n = static_cast<int>(r.size());
    for (int i = 0; i < n; ++i) {
        if (dx > 0) {
            // Bit x sits in word x>>6, so moving right carries high bits into the next word. With
            // dx 1, bit 63 of word 0 becomes pixel 64.
            out[i] = r[i] << dx;
            if (i > 0)
                out[i] |= r[i - 1] >> (64 - dx);
        } else {
            out[i] = r[i] >> -dx;
            if (i + 1 < n)
                out[i] |= r[i + 1] << (64 + dx);
        }
    }
    return out;
}

double Iou(const Mask& a, const Mask& b, int dx, int dy)
{
    long both = 0, countA = 0, countB = 0;
    for (int y = 0; y < kSize; ++y) {
        const Row& ra = a.rows[y];
        for (uint64_t w : ra)
            countA += std::popcount(w);
        // Glyph rows shifted in from outside the square count as empty, and ink moved out is not
        // counted in countB.
        const int from = y - dy;
        if (from < 0 || from >= kSize)
            continue;
        const Row rb = ShiftRow(b.rows[from], dx);
        for (size_t i = 0; i < ra.size(); ++i) {
            both += std::popcount(ra[i] & rb[i]);
            countB += std::popcount(rb[i]);
        }
    }
    // The union is computed by inclusion-exclusion. Inks of 30 and 20 pixels sharing 10 give 10/40
    // = 0.25.
    const long either = countA + countB - both;
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

} // namespace

Score Compare(const Mask& picture, const Mask& glyph, int maxShift)
{
    Score s;
    s.iou = s.shifted = Iou(picture, glyph, 0, 0);
    for (int dy = -maxShift; dy <= maxShift; ++dy)
        for (int dx = -maxShift; dx <= maxShift; ++dx) {
            const double v = Iou(picture, glyph, dx, dy);
            // Only a strictly better score replaces the current one, so ties keep the unshifted
            // placement or the earliest shift scanned.
            if (v > s.shifted) {
                s.shifted = v;
                s.dx = dx;
                s.dy = dy;
            }
        }
    return s;
}

} // namespace fidelity
