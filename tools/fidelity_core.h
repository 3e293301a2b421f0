#pragma once
// How closely a built font draws its glyph pictures: FreeType draws each
// glyph at 256 pixels per em, placed by the font's own metrics (origin at
// column 0, baseline at the font's ascender below the top row), and its ink
// is compared with the picture's, both taken at the threshold 128.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap32;

namespace fidelity {

constexpr int kSize = 256;

// Ink of a 256 x 256 square, one bit a pixel, rows from the top.
struct Mask {
    std::array<std::array<uint64_t, kSize / 64>, kSize> rows{};
    bool Get(int x, int y) const { return (rows[y][x >> 6] >> (x & 63)) & 1; }
    void Set(int x, int y) { rows[y][x >> 6] |= uint64_t{1} << (x & 63); }
    int Count() const;
};

// The picture's ink: pixels whose grey level is below 128.
Mask PictureInk(const TBitmap32& picture);

// A font file drawn by FreeType.
class FontRenderer {
public:
    // Throws std::runtime_error when the file is no font FreeType reads.
    // The font is drawn at its units per em in pixels, a unit a pixel as in
    // the pictures; its origin at column OriginX (-q_xsp) and at
    // BaselineRow (256 + q_ysp), or without one at the typographic ascender
    // below the top, where the shipped settings put it.
    explicit FontRenderer(const std::string& nativePath, int OriginX = 0, int BaselineRow = -1);
    ~FontRenderer();
    FontRenderer(const FontRenderer&) = delete;
    FontRenderer& operator=(const FontRenderer&) = delete;

    // Row of the baseline.
    int BaselineRow() const;
    // Draws the glyph of that name; false when the font has none. Coverage,
    // when asked for, gets 0-255 per pixel, rows from the top.
    bool Draw(const std::string& glyphName, Mask& ink, std::vector<uint8_t>* coverage = nullptr) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct Score {
    double iou = 0;       // as placed
    double shifted = 0;   // at the best shift
    int dx = 0, dy = 0;   // that shift of the glyph, pixels right and down
};

// Intersection over union of the two inks, as placed and at the best shift
// of the glyph by at most maxShift pixels each way. Two empty inks agree.
Score Compare(const Mask& picture, const Mask& glyph, int maxShift = 2);

} // namespace fidelity
