#pragma once
// Measures of an installed font, in pixels at a size, for a font built from
// its glyph pictures: the built font's units are the pictures' pixels.
#include <map>
#include <string>
#include <vector>

struct FontFace;

// Line metrics of the horizontal header and of the OS/2 table (typographic
// and Windows values); the descenders as the tables hold them (the
// horizontal header's and the typographic one negative, the Windows one
// positive).
struct LineMetrics {
    int HheaAscender = 0, HheaDescender = 0, HheaLineGap = 0;
    int TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0;
    int WinAscent = 0, WinDescent = 0;
    // OS/2 fsSelection bit 7: renderers that honour it space lines by the
    // typographic values instead of the horizontal header's.
    bool UseTypoMetrics = false;
};

// The vertical header: ascent, descent (negative) and line gap.
struct VerticalLineMetrics {
    int Ascent = 0, Descent = 0, LineGap = 0;
};

// What a glyph of the font gives one character, in pixels: the pen's
// advance and the outline's left edge; down the line, the advance, the top
// side bearing, and the vertical origin (top side bearing + the outline's
// top) above the baseline. The vertical values only where the font has
// vertical metrics.
struct GlyphPixels {
    int Advance = 0, Lsb = 0;
    bool Vertical = false;
    int AdvanceHeight = 0, Tsb = 0, VerticalOrigin = 0;
};

// The OS/2 classes and style bits (fsSelection without bit 7, which goes
// with the line metrics).
struct FontStyle {
    int WeightClass = 400, WidthClass = 5, Selection = 0;
};
inline constexpr int kSelectionStyleBits = 0x037F;

// The font's vertical substitutions: glyph -> its vertical form, per
// feature (vert, vrt2), and the scripts whose default language takes them.
struct VerticalForms {
    std::map<std::string, std::map<unsigned, unsigned>> ByFeature;
    std::vector<std::string> Scripts;
};

class FontMeasure {
public:
    // Finds the font once, as the text output finds it.
    explicit FontMeasure(const std::string& ansiName);
    // A face the caller holds open.
    explicit FontMeasure(FontFace* Face) : face_(Face) {}

    bool Found() const { return face_ != nullptr; }
    // Pixels per em of a font size in points, as the text output draws it;
    // 0 without a font.
    int PixelsPerEm(int size) const;
    // The pen's advance of a character at Ppem pixels per em, rounded;
    // false when the font lacks the character (or there is no font).
    bool AdvancePixels(char32_t Cp, int Ppem, int& Pixels) const;
    // The line metrics at Ppem pixels per em, rounded half away from zero.
    // A font without an OS/2 table gives the horizontal header's values
    // there too. False without a font.
    bool LinePixels(int Ppem, LineMetrics& M) const;
    // The vertical header at Ppem, rounded as the line metrics; false
    // without one (or without a font).
    bool VerticalLinePixels(int Ppem, VerticalLineMetrics& M) const;
    // The glyph that maps a character; 0 when the font lacks it.
    unsigned GlyphOf(char32_t Cp) const;
    // A glyph's metrics at Ppem, from its design values, unhinted, each
    // rounded half away from zero; false for no such glyph.
    bool GlyphMetrics(unsigned Glyph, int Ppem, GlyphPixels& M) const;
    // The OS/2 classes and style bits; false without an OS/2 table.
    bool Style(FontStyle& S) const;
    // The single substitutions (also behind extension lookups) of the
    // features vert and vrt2 of the font's GSUB; false when it has none.
    bool VerticalSubstitutions(VerticalForms& F) const;
    FontFace* Face() const { return face_; }

private:
    FontFace* face_ = nullptr;
};

// Units * Ppem / UnitsPerEm, rounded half away from zero.
int ScaleRounded(long long Units, int Ppem, int UnitsPerEm);
