/*
 * Reads the metrics of the face that FaceFor gives for a font name, or of a face the caller holds,
 * and scales each design-unit value to pixels with ScaleRounded. Line metrics start from the
 * face's own values, which the hhea table overrides and the OS/2 table adds to. Glyph metrics come
 * from unscaled, unhinted outlines loaded into the face's glyph slot. VerticalSubstitutions copies
 * the GSUB table and walks its feature, lookup and script lists by offset through TableBytes,
 * whose reads give 0 past the end. Each query gives false or 0 without a face.
 */
#include "platform/FontMetrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <set>
#include <vector>

#include "platform/FontLookup.h"

int ScaleRounded(long long Units, int Ppem, int UnitsPerEm)
{
    // A non-positive em size gives 0 instead of dividing by zero.
    if (UnitsPerEm <= 0)
        return 0;
    const long long n = Units * Ppem;
    const long long a = n < 0 ? -n : n;
    // Rounds half away from zero on the magnitude. For example 125 units at 12 ppem and 1000 upem
    // gives 1500, and (3000 + 1000) / 2000 = 2, while -125 gives -2.
    const long long r = (2 * a + UnitsPerEm) / (2LL * UnitsPerEm);
    return static_cast<int>(n < 0 ? -r : r);
}

FontMeasure::FontMeasure(const std::string& ansiName) : face_(FaceFor(ansiName)) {}

int FontMeasure::PixelsPerEm(int size) const { return face_ ? face_->PixelsPerEm(size) : 0; }

namespace {

// A face that reports no units per em is scaled as if it had 1000, so ScaleRounded never sees 0.
int UnitsPerEmOf(FT_Face f) { return f->units_per_EM > 0 ? f->units_per_EM : 1000; }

} // namespace

bool FontMeasure::AdvancePixels(char32_t Cp, int Ppem, int& Pixels) const
{
    if (!face_)
        return false;
    FT_Face f = face_->face;
    const FT_UInt gi = FT_Get_Char_Index(f, Cp);
    FT_Fixed adv = 0;
    // Glyph 0 is the missing glyph. FT_LOAD_NO_SCALE gives the advance in design units, which
    // ScaleRounded brings to Ppem.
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
    // The gap is what height leaves beyond the ascender-to-descender span; ascender 800, descender
    // -200 and height 1100 give a gap of 100.
    long long asc = f->ascender, dsc = f->descender, gap = f->height - (f->ascender - f->descender);
    if (const auto* hh = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA))) {
        asc = hh->Ascender;
        dsc = hh->Descender;
        gap = hh->Line_Gap;
    }
    // Without OS/2 data the typographic values repeat the hhea ones, and the Windows descent is
    // the hhea descender made positive, as the Windows field holds it.
    long long tAsc = asc, tDsc = dsc, tGap = gap, wAsc = asc, wDsc = -dsc;
    bool useTypo = false;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF.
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

bool FontMeasure::VerticalLinePixels(int Ppem, VerticalLineMetrics& M) const
{
    if (!face_)
        return false;
    FT_Face f = face_->face;
    const auto* vh = static_cast<const TT_VertHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_VHEA));
    // Both FreeType's vertical flag and a vhea table are needed.
    if (!FT_HAS_VERTICAL(f) || !vh)
        return false;
    const int upem = UnitsPerEmOf(f);
    M.Ascent = ScaleRounded(vh->Ascender, Ppem, upem);
    M.Descent = ScaleRounded(vh->Descender, Ppem, upem);
    M.LineGap = ScaleRounded(vh->Line_Gap, Ppem, upem);
    return true;
}

unsigned FontMeasure::GlyphOf(char32_t Cp) const { return face_ ? FT_Get_Char_Index(face_->face, Cp) : 0; }

bool FontMeasure::GlyphMetrics(unsigned Glyph, int Ppem, GlyphPixels& M) const
{
    // Indexes at or past num_glyphs are not glyphs of the face.
    if (!face_ || Glyph == 0 || Glyph >= static_cast<unsigned>(face_->face->num_glyphs))
        return false;
    FT_Face f = face_->face;
    // Design units, as the font's tables hold them.
    FT_Fixed adv = 0;
    if (FT_Get_Advance(f, Glyph, FT_LOAD_NO_SCALE, &adv) != 0)
        return false;
    const int upem = UnitsPerEmOf(f);
    // Cleared first, so when the outline fails to load the result holds only the advance and
    // zeros.
    M = GlyphPixels{};
    M.Advance = ScaleRounded(adv, Ppem, upem);
    // The calling thread's own face: its glyph slot is free to use.
    if (FT_Load_Glyph(f, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return true;
    const FT_Glyph_Metrics& gm = f->glyph->metrics;
    M.Lsb = ScaleRounded(gm.horiBearingX, Ppem, upem);
    if (FT_HAS_VERTICAL(f)) {
        M.Vertical = true;
        M.AdvanceHeight = ScaleRounded(gm.vertAdvance, Ppem, upem);
        M.Tsb = ScaleRounded(gm.vertBearingY, Ppem, upem);
        // The top side bearing plus the outline's top above the baseline; a bearing of 100 and a
        // top of 700 units put the origin 800 units up.
        M.VerticalOrigin = ScaleRounded(static_cast<long long>(gm.vertBearingY) + gm.horiBearingY, Ppem, upem);
    }
    return true;
}

bool FontMeasure::Style(FontStyle& S) const
{
    if (!face_)
        return false;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_->face, FT_SFNT_OS2));
    if (!os2 || os2->version == 0xFFFF)
        return false;
    S.WeightClass = os2->usWeightClass;
    S.WidthClass = os2->usWidthClass;
    // 0x037F keeps bits 0-6, 8 and 9 and drops bit 7, which LinePixels reports as UseTypoMetrics.
    S.Selection = os2->fsSelection & kSelectionStyleBits;
    return true;
}

namespace {

// Big-endian reads of a table's bytes; 0 past its end, so a damaged table
// reads as an empty one.
class TableBytes {
public:
    explicit TableBytes(std::vector<unsigned char> B) : b_(std::move(B)) {}
    // Gives 0 unless both bytes lie inside the table.
    unsigned U16(size_t At) const { return At + 2 <= b_.size() ? (b_[At] << 8) | b_[At + 1] : 0; }
    unsigned long U32(size_t At) const { return (static_cast<unsigned long>(U16(At)) << 16) | U16(At + 2); }
    std::string Tag(size_t At) const
    {
        // Past the end the tag is empty, so it matches neither vert nor vrt2.
        return At + 4 <= b_.size() ? std::string(reinterpret_cast<const char*>(b_.data() + At), 4) : std::string();
    }
    size_t Size() const { return b_.size(); }

private:
    std::vector<unsigned char> b_;
};

// The glyphs of a coverage table in coverage order.
std::vector<unsigned> CoveredGlyphs(const TableBytes& T, size_t At)
{
    std::vector<unsigned> glyphs;
    // Format 1 lists glyph ids; format 2 holds 6-byte range records of first glyph, last glyph and
    // start index.
    const unsigned format = T.U16(At), count = T.U16(At + 2);
    if (format == 1) {
        for (unsigned i = 0; i < count; ++i)
            glyphs.push_back(T.U16(At + 4 + 2 * i));
    } else if (format == 2) {
        for (unsigned i = 0; i < count; ++i) {
            const size_t r = At + 4 + 6 * i;
            const unsigned first = T.U16(r), last = T.U16(r + 2);
            // A range whose last glyph is below its first adds nothing. The list is capped at
            // 0x10000 entries.
            for (unsigned g = first; g <= last && g >= first && glyphs.size() < 0x10000; ++g)
                glyphs.push_back(g);
        }
    }
    return glyphs;
}

// One single substitution subtable into Map; a glyph mapped before stays.
void ReadSingleSubst(const TableBytes& T, size_t At, std::map<unsigned, unsigned>& Map)
{
    const unsigned format = T.U16(At);
    // The coverage offset counts from the subtable's start.
    const std::vector<unsigned> covered = CoveredGlyphs(T, At + T.U16(At + 2));
    for (size_t i = 0; i < covered.size(); ++i) {
        unsigned to = 0;
        if (format == 1)
            to = (covered[i] + T.U16(At + 4)) & 0xFFFF;
        else if (format == 2 && i < T.U16(At + 4))
            to = T.U16(At + 6 + 2 * i);
        else
            continue;
        // emplace leaves an existing entry, so the first lookup that maps a glyph wins.
        Map.emplace(covered[i], to);
    }
}

} // namespace

bool FontMeasure::VerticalSubstitutions(VerticalForms& F) const
{
    F = VerticalForms{};
    if (!face_)
        return false;
    FT_Face f = face_->face;
    FT_ULong length = 0;
    // The first call, with no buffer, only gets the length. 10 bytes is the header: a 4-byte
    // version and three offsets.
    if (FT_Load_Sfnt_Table(f, TTAG_GSUB, 0, nullptr, &length) != 0 || length < 10)
        return false;
    std::vector<unsigned char> bytes(length);
    if (FT_Load_Sfnt_Table(f, TTAG_GSUB, 0, bytes.data(), &length) != 0)
        return false;
    const TableBytes t(std::move(bytes));
    // The offsets of the script, feature and lookup lists from the table's start.
    const size_t scripts = t.U16(4), features = t.U16(6), lookups = t.U16(8);

    // The features vert and vrt2 by index.
    std::map<unsigned, std::string> wanted;
    // Feature records are 6 bytes: a 4-byte tag and a 2-byte offset.
    for (unsigned i = 0, n = t.U16(features); i < n; ++i) {
        const std::string tag = t.Tag(features + 2 + 6 * i);
        if (tag == "vert" || tag == "vrt2")
            wanted[i] = tag;
    }
    if (wanted.empty())
        return false;
    for (const auto& [index, tag] : wanted) {
        // A feature table's offset counts from the feature list. Its lookup count is at 2 and its
        // lookup indexes follow at 4.
        const size_t feature = features + t.U16(features + 2 + 6 * index + 4);
        std::map<unsigned, unsigned>& map = F.ByFeature[tag];
        for (unsigned k = 0, n = t.U16(feature + 2); k < n; ++k) {
            const unsigned li = t.U16(feature + 4 + 2 * k);
            // Lookup indexes past the lookup list's count are skipped.
            if (li >= t.U16(lookups))
                continue;
            // A lookup holds its type, its flag, a subtable count at 4 and subtable offsets from
            // 6.
            const size_t lookup = lookups + t.U16(lookups + 2 + 2 * li);
            const unsigned type = t.U16(lookup);
            for (unsigned s = 0, m = t.U16(lookup + 4); s < m; ++s) {
                size_t sub = lookup + t.U16(lookup + 6 + 2 * s);
                unsigned subType = type;
                // An extension subtable of format 1 names the real type at 2 and a 32-bit offset,
                // from itself, at 4.
                if (type == 7 && t.U16(sub) == 1) {
                    subType = t.U16(sub + 2);
                    sub += t.U32(sub + 4);
                }
                // Only single substitutions are read; other lookup types add nothing.
                if (subType == 1)
                    ReadSingleSubst(t, sub, map);
            }
        }
    }
    // The scripts whose default language has one of the features.
    for (unsigned i = 0, n = t.U16(scripts); i < n; ++i) {
        const size_t rec = scripts + 2 + 6 * i;
        // A script table begins with its default language's offset; 0 means it has none.
        const size_t script = scripts + t.U16(rec + 4);
        const unsigned def = t.U16(script);
        if (def == 0)
            continue;
        const size_t lang = script + def;
        // Feature indexes start at 6 after the lookup order, the required feature index and the
        // count; the required feature index is not looked at.
        for (unsigned k = 0, m = t.U16(lang + 4); k < m; ++k)
            if (wanted.count(t.U16(lang + 6 + 2 * k))) {
                // A script is listed once, even when both features are present.
                F.Scripts.push_back(t.Tag(rec));
                break;
            }
    }
    // False when no feature gave a mapping, even if Scripts was filled.
    return std::any_of(F.ByFeature.begin(), F.ByFeature.end(), [](const auto& p) { return !p.second.empty(); });
}
