#pragma once
// Measures of an installed font, in pixels at a size, for a font built from
// its glyph pictures: the built font's units are the pictures' pixels.
#include <string>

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

private:
    FontFace* face_ = nullptr;
};

// Units * Ppem / UnitsPerEm, rounded half away from zero.
int ScaleRounded(long long Units, int Ppem, int UnitsPerEm);
