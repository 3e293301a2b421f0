#pragma once
// The installed font behind a font name: fontconfig finds its file once per
// name, FreeType opens it once per name and thread, and the face knows its
// scale and ascent per size.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

// What the font needs for one size: FreeType's scale and the ascent that
// places the baseline below the top of the character cell.
struct FontFace {
    FT_Face face = nullptr;
    int ppem = 0;
    int ascender = 0;

    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    bool SetPixelsPerEm(int px);
    // Pixels per em for a font size in points; 0 stands for the class
    // library's default of 8 points, a negative size for a cell height.
    int PixelsPerEm(int size) const;
};

// The calling thread's FreeType library; null when FreeType could not start.
FT_Library FontLibrary();

// The calling thread's face for a font name, kept for the life of the
// thread; null when there is no font.
FontFace* FaceFor(const std::string& ansiName);

// The face that draws cp for a font of this name whose own face is primary.
// The default font (empty name) resolves as on a Chinese desktop: the first
// font that fontconfig gives for the default family and the zh-cn language,
// and for a character it lacks the next font of that list that has it.
// A named font draws only its own characters. primary when none has cp.
FontFace* FaceForChar(const std::string& ansiName, FontFace& primary, char32_t cp);

// The font that a name draws with, for messages: its family name and its
// file (both UTF-8). False when there is no font for the name.
bool DescribeFont(const std::string& ansiName, std::string& Family, std::string& File);

// The font a name opens, for the pane: family and style as the font names
// them, its file and face index (UTF-8), and whether fontconfig gave another
// family than the one asked for by name. False when there is no font.
struct FontChoice {
    std::string Family, Style, File;
    int Index = 0;
    bool Substituted = false;
};
bool DescribeSourceFont(const std::string& ansiName, FontChoice& C);

// The families of the installed outline fonts that hold Cp (UTF-8), sorted.
std::vector<std::string> FamiliesWithChar(char32_t Cp);
