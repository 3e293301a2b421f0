#include "platform/GR32.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "platform/Classes.h"
#include "platform/CodePage.h"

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
        width_ = b->Width();
        height_ = b->Height();
        pixels_ = b->Pixels();
        pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
        return;
    }
    source.AssignTo(*this);
}

void TBitmap32::TakePixels(TBitmap& source)
{
    width_ = source.Width();
    height_ = source.Height();
    std::vector<TColor32> old = std::move(pixels_);
    pixels_ = std::move(source.Pixels());
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    source.SetPixels(0, 0, {});
    KeepSparePixels(std::move(old));
}

void TBitmap32::AssignTo(TPersistent& dest) const
{
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
        b->SetBitsPerPixel(32);
        b->SetPixels(width_, height_, pixels_);
        return;
    }
    TPersistent::AssignTo(dest);
}

// ---------------------------------------------------------------------------
// Text

namespace {

// What the font needs for one size: FreeType's scale and the ascent that
// places the baseline below the top of the character cell.
struct FontFace {
    FT_Face face = nullptr;
    int ppem = 0;
    int ascender = 0;

    ~FontFace()
    {
        if (face)
            FT_Done_Face(face);
    }

    bool SetPixelsPerEm(int px)
    {
        if (px == ppem)
            return true;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0)
            return false;
        ppem = px;
        // The cell's ascent as the Windows text metrics give it: the OS/2
        // table's Windows ascent, else the horizontal header's.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        long long units = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
        const long long upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
        ascender = static_cast<int>((units * px + upem / 2) / upem);
        return true;
    }

    // Pixels per em for a font size in points; 0 stands for the class
    // library's default of 8 points, a negative size for a cell height.
    int PixelsPerEm(int size) const
    {
        long long px;
        if (size == 0) {
            px = (8LL * 96 + 36) / 72;
        } else if (size > 0) {
            px = (static_cast<long long>(size) * 96 + 36) / 72;
        } else {
            const long long cell = (-static_cast<long long>(size) * 96 + 36) / 72;
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            long long units = os2 && os2->version != 0xFFFF ? os2->usWinAscent + os2->usWinDescent
                                                            : face->ascender - face->descender;
            const long long upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
            px = units > 0 ? (cell * upem + units / 2) / units : cell;
        }
        return static_cast<int>(std::clamp<long long>(px, 1, 0xFFFF));
    }
};

bool IsSongName(const std::string& ansiName)
{
    const std::string n = AsciiLower(ansiName);
    static const std::string song = U8("宋体");
    static const std::string newSong = U8("新宋体");
    return n == song || n == newSong || n == "simsun" || n == "nsimsun";
}

// The program's own alias: Song (Ming) style CJK families first.
const char* const kSongFamilies[] = {
    "AR PL UMing CN",    "AR PL UMing TW",     "AR PL UMing HK",     "AR PL New Sung",
    "AR PL SungtiL GB",  "Noto Serif CJK SC",  "Source Han Serif SC", "Source Han Serif CN",
    "Noto Serif CJK TC", "Source Han Serif TC", "Noto Serif CJK JP",  "Source Han Serif",
};

// fontconfig's best outline font for the name; for the Song names one that
// holds CJK ideographs when any does. Empty file when there is none.
void FindFontFile(const std::string& ansiName, std::string& file, int& index)
{
    static const bool ready = FcInit() == FcTrue;
    if (!ready)
        return;
    const bool song = IsSongName(ansiName);
    FcPattern* pat = FcPatternCreate();
    if (song) {
        for (const char* fam : kSongFamilies)
            FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam));
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    } else if (!ansiName.empty()) {
        const std::string utf8 = AnsiToUtf8(ansiName);
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    }
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    FcPatternDestroy(pat);
    if (!set)
        return;

    FcPattern* chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (int i = 0; i < set->nfont && !chosen; ++i) {
            FcPattern* f = set->fonts[i];
            FcBool outline = FcFalse;
            if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
                continue;
            if (pass == 0 && song) {
                FcCharSet* cs = nullptr;
                if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, 0x4E00))
                    continue;
            }
            chosen = f;
        }
    }
    FcChar8* path = nullptr;
    if (chosen && FcPatternGetString(chosen, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
        int idx = 0;
        FcPatternGetInteger(chosen, FC_INDEX, 0, &idx);
        index = idx;
    }
    FcFontSetDestroy(set);
}

FT_Library Library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            l = nullptr;
        return l;
    }();
    return lib;
}

// One face per font name for the life of the program; null when no font.
FontFace* FaceFor(const std::string& ansiName)
{
    static std::map<std::string, std::unique_ptr<FontFace>> cache;
    auto it = cache.find(ansiName);
    if (it != cache.end())
        return it->second.get();
    std::unique_ptr<FontFace> entry;
    std::string file;
    int index = 0;
    FindFontFile(ansiName, file, index);
    FT_Face face = nullptr;
    if (!file.empty() && Library() && FT_New_Face(Library(), file.c_str(), index, &face) == 0) {
        entry = std::make_unique<FontFace>();
        entry->face = face;
    }
    FontFace* result = entry.get();
    cache.emplace(ansiName, std::move(entry));
    return result;
}

// Each colour channel v becomes v * keep / 255, rounded; red and blue are
// worked together in the two halves of one word ((t + t / 256) / 256 with
// t = v * keep + 128 is the rounded quotient for these ranges).
inline TColor32 Darken(TColor32 p, uint32_t keep)
{
    uint32_t rb = (p & 0x00FF00FFu) * keep + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = ((p >> 8) & 0xFFu) * keep + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return (p & 0xFF000000u) | rb | (g << 8);
}

#if defined(__SSE2__)
// Darken on four pixels at once in 16-bit lanes; the fourth byte is given
// keep 255, which leaves it as it is, and coverage 0 leaves a pixel as it is.
inline void Darken4(TColor32* p, const unsigned char* cover)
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
void BlendRow(TColor32* line, const unsigned char* cover, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, cover + x, 8);
        if (eight == 0)
            continue;
#if defined(__SSE2__)
        Darken4(line + x, cover + x);
        Darken4(line + x + 4, cover + x + 4);
#else
        for (int k = 0; k < 8; ++k)
            line[x + k] = Darken(line[x + k], 255u - cover[x + k]);
#endif
    }
    for (; x < n; ++x)
        if (cover[x] != 0)
            line[x] = Darken(line[x], 255u - cover[x]);
}

long long FloorDiv64(long long v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

} // namespace

void TBitmap32::Textout(int x, int y, const std::string& text)
{
    if (text.empty() || width_ == 0 || height_ == 0)
        return;
    FontFace* font = FaceFor(Font.Name);
    if (!font || !font->SetPixelsPerEm(font->PixelsPerEm(Font.Size)))
        return;
    FT_Face face = font->face;

    const std::u16string wide = AnsiToWide(text);
    long long pen = x;
    // Rasterizer rows count upward from the bitmap's bottom edge.
    const long long baseline = static_cast<long long>(height_) - (static_cast<long long>(y) + font->ascender);

    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        const long long advance = (slot->advance.x + 32) >> 6;

        if (glyph != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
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
                FT_Outline_Render(Library(), &slot->outline, &params);
                const int firstRow = height_ - y1;
                for (int r = 0; r < h; ++r)
                    BlendRow(pixels_.data() + static_cast<size_t>(firstRow + r) * static_cast<size_t>(width_) + x0,
                             cover.data() + static_cast<size_t>(r) * static_cast<size_t>(w), w);
            }
        }
        pen += advance;
    }
}
