#pragma once
// Graphics32's 32-bit bitmap: a pixel array (top row first, TColor32) with a
// font that draws text through FreeType, the font found by fontconfig.
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Types.h"

// The ink of a text drawn with the pen at 0 on the baseline: its outlines'
// extent in 1/64 pixel, y upward.
struct TInkBounds {
    long long XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};
// The ink bounds of Text as Textout draws it in the font FontName at Ppem
// pixels per em; false when no character of it has ink.
bool TextInkBounds(const std::string& FontName, int Ppem, const std::string& Text, TInkBounds& B);

// What one Textout call found while drawing.
struct TTextReport {
    int Missing = 0;          // characters that no font of the name holds
    bool Ink = false;         // some pixel of the bitmap took ink
    // How far the drawing reaches past the bitmap's nearest edge, in whole
    // pixels (a part of a pixel counts as one); 0 when it stays inside.
    // Measured on the outlines, so it counts what the clipping cut off.
    long long Reach = 0;
};

struct TFont32 {
    std::string Name;   // GBK, e.g. the Chinese name of a Song-style font
    // Points, drawn at Size * 96 / 72 pixels per em (rounded); 0 stands for
    // the default 8 points, a negative size for a cell height in points.
    int Size = 0;
};

// The rows are held as a bitmap file holds them, bottom row first, so that
// a picture goes to and comes from its file in one piece.
class TBitmap32 : public TPersistent {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Negative sizes count as 0. New pixels are 0.
    void SetSize(int w, int h);
    void Clear(TColor32 color);
    // Row y, counted from the top.
    TColor32* ScanLine(int y) { return pixels_.data() + RowStart(y); }
    const TColor32* ScanLine(int y) const { return pixels_.data() + RowStart(y); }
    TColor32 Pixel(int x, int y) const { return pixels_[RowStart(y) + static_cast<size_t>(x)]; }
    void SetPixel(int x, int y, TColor32 c) { pixels_[RowStart(y) + static_cast<size_t>(x)] = c; }
    // Every pixel, bottom row first: the pixel data of a bitmap file.
    const TColor32* FileOrderPixels() const { return pixels_.data(); }

    // Draws GBK text with Font, black, grey anti-aliased, the top left of
    // the first character cell at (X, Y) (baseline at Y + ascender), clipped
    // to the bitmap. Characters the font lacks draw nothing but take their
    // cell's width; pixels the text does not touch keep their value, and the
    // fourth byte of every pixel stays as it is. Any number of bitmaps may
    // draw at once, each on one thread at a time. Report, when given, is
    // filled afresh.
    void Textout(int x, int y, const std::string& text, TTextReport* Report = nullptr);
    // Draws one glyph of Font by its index in the font (a form that no
    // character maps, such as a vertical one), placed as Textout places a
    // character; a glyph the font does not hold counts as missing.
    void GlyphOut(int x, int y, unsigned Glyph, TTextReport* Report = nullptr);

    // From a TBitmap32 or a TBitmap: size and pixels as held.
    void Assign(const TPersistent& source) override;
    // To a TBitmap: size, 32 bits per pixel and the pixels as held.
    void AssignTo(TPersistent& dest) const override;
    std::string ClassName() const override { return "TBitmap32"; }

    // Reads a bitmap file of 32 bits per pixel, uncompressed, with its rows
    // right after the two headers (as the program writes them), straight
    // into the pixels; false, with the bitmap as it was, for any other file
    // or a file that cannot be read.
    bool LoadPlainBitmapFile(const std::string& winPath);

    TFont32 Font;
    TColor32 PenColor = 0xFF000000;
    TCanvasState Canvas;

private:
    long long DrawGlyphAt(struct FT_FaceRec_* face, unsigned glyph, long long pen, long long baseline,
                          TTextReport& report);
    size_t RowStart(int y) const
    {
        return static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<TColor32> pixels_;
    // Where LoadPlainBitmapFile reads a picture of the present size before
    // it takes the place of the pixels; empty until then.
    std::vector<TColor32> incoming_;
};
