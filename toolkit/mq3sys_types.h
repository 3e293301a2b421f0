#pragma once
// The shared records of the font pipeline.
#include <string>

// Naming values: seven entered by the user, seven derived from them.
struct TTtfNamRec {
    std::string nam, cnam, subNam, nam9, cnam9, fid, cfid, psNam, autor, cautor, ver, url, cpy, ccpy;
};

// One line of the glyph data table.
struct TTtfGSgn {
    int Index = 0;
    std::string IndexText;
    std::string Field2;
    std::string GlyphName;
    std::string PicName;
    std::string Text;
};
