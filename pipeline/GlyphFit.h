#pragma once
// The drawing size and origin that fit a glyph table's characters, as a font
// draws them, into the square pictures: the largest size at which no ink
// reaches past an edge.
#include <string>
#include <vector>

struct TDrawingFit {
    int Size = 0;          // q_size, points
    int Ppem = 0;          // the pixels per em it draws at
    int X0 = 0, Y0 = 0;    // q_x0, q_y0: the character cell's top left
    int Xsp = 0, Ysp = 0;  // q_xsp, q_ysp: the shift back to the font's origin
};

// False when no text has ink in the font (or there is no font).
bool FitDrawingToPicture(const std::vector<std::string>& Texts, const std::string& FontName, int Side,
                         TDrawingFit& Fit);
