#include "platform/FontMetrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/FontLookup.h"

int ScaleRounded(long long Units, int Ppem, int UnitsPerEm)
{
    if (UnitsPerEm <= 0)
        return 0;
    const long long n = Units * Ppem;
    const long long a = n < 0 ? -n : n;
    const long long r = (2 * a + UnitsPerEm) / (2LL * UnitsPerEm);
    return static_cast<int>(n < 0 ? -r : r);
}

FontMeasure::FontMeasure(const std::string& ansiName) : face_(FaceFor(ansiName)) {}

int FontMeasure::PixelsPerEm(int size) const { return face_ ? face_->PixelsPerEm(size) : 0; }

namespace {

int UnitsPerEmOf(FT_Face f) { return f->units_per_EM > 0 ? f->units_per_EM : 1000; }

} // namespace

bool FontMeasure::AdvancePixels(char32_t Cp, int Ppem, int& Pixels) const
{
    if (!face_)
        return false;
    FT_Face f = face_->face;
    const FT_UInt gi = FT_Get_Char_Index(f, Cp);
    FT_Fixed adv = 0;
    if (gi == 0 || FT_Get_Advance(f, gi, FT_LOAD_NO_SCALE, &adv) != 0)
        return false;
    Pixels = ScaleRounded(adv, Ppem, UnitsPerEmOf(f));
    return true;
}

bool FontMeasure::LinePixels(int Ppem, LineMetrics& M) const
{
    if (!face_)
        return false;
    FT_Face f = face_->face;
    const int upem = UnitsPerEmOf(f);
    long long asc = f->ascender, dsc = f->descender, gap = f->height - (f->ascender - f->descender);
    if (const auto* hh = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA))) {
        asc = hh->Ascender;
        dsc = hh->Descender;
        gap = hh->Line_Gap;
    }
    long long tAsc = asc, tDsc = dsc, tGap = gap, wAsc = asc, wDsc = -dsc;
    bool useTypo = false;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        tAsc = os2->sTypoAscender;
        tDsc = os2->sTypoDescender;
        tGap = os2->sTypoLineGap;
        wAsc = os2->usWinAscent;
        wDsc = os2->usWinDescent;
        // Read whatever the table's version, as FreeType and HarfBuzz read it.
        useTypo = (os2->fsSelection & 0x80) != 0;
    }
    M.HheaAscender = ScaleRounded(asc, Ppem, upem);
    M.HheaDescender = ScaleRounded(dsc, Ppem, upem);
    M.HheaLineGap = ScaleRounded(gap, Ppem, upem);
    M.TypoAscender = ScaleRounded(tAsc, Ppem, upem);
    M.TypoDescender = ScaleRounded(tDsc, Ppem, upem);
    M.TypoLineGap = ScaleRounded(tGap, Ppem, upem);
    M.WinAscent = ScaleRounded(wAsc, Ppem, upem);
    M.WinDescent = ScaleRounded(wDsc, Ppem, upem);
    M.UseTypoMetrics = useTypo;
    return true;
}
