#pragma once
// The class library's picture objects, as far as the program uses them.
#include <string>
#include <vector>

#include "platform/Types.h"

class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Copies Source's picture into this object. The default asks Source to
    // assign itself (AssignTo); EConvertError when neither knows the other.
    virtual void Assign(const TPersistent& source);
    // Copies this object's picture into Dest; the default raises.
    virtual void AssignTo(TPersistent& dest) const;
    virtual std::string ClassName() const { return "TPersistent"; }

protected:
    // EConvertError "Cannot assign a <source> to a <dest>".
    [[noreturn]] static void AssignError(const TPersistent& source, const TPersistent& dest);
};

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psClear };

// The canvas settings that the program sets; nothing draws with them.
struct TCanvasState {
    TBrushStyle BrushStyle = bsSolid;
    TPenStyle PenStyle = psSolid;
    TColor PenColor = 0x000000;
    int PenWidth = 1;
};

// The class library's device-independent bitmap. Pixels are kept as 32-bit
// values, top row first; BitsPerPixel is the format it writes: 32 keeps the
// fourth byte as held, anything else is written as 24 bits per pixel.
// Pictures read with fewer than 32 bits get the fourth byte 255.
class TBitmap : public TPersistent {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    void SetBitsPerPixel(int bpp) { bpp_ = bpp; }
    // Negative sizes count as 0; a changed size gives pixels 0.
    void SetSize(int w, int h);
    // Takes a whole picture at once (w * h pixels, top row first).
    void SetPixels(int w, int h, std::vector<TColor32> pixels);
    TColor32* ScanLine(int y) { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    const TColor32* ScanLine(int y) const { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    std::vector<TColor32>& Pixels() { return pixels_; }
    const std::vector<TColor32>& Pixels() const { return pixels_; }

    void Assign(const TPersistent& source) override;
    std::string ClassName() const override { return "TBitmap"; }
    // Windows bitmap files: reads 1, 4, 8, 16, 24 and 32 bits per pixel
    // (uncompressed or bit fields); writes in the bitmap's own format (32 bits
    // per pixel for a picture assigned from a TBitmap32). Raise
    // EInvalidGraphic / EFOpenError / EFCreateError / EInOutError. A failed
    // load leaves the bitmap as it was. Saving creates a new file: it never
    // replaces one, nor writes through a link.
    void LoadFromFile(const std::string& winPath);
    void SaveToFile(const std::string& winPath) const;
    void LoadFromBytes(const std::string& bytes);
    std::string SaveToBytes() const;

private:
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 24;
    std::vector<TColor32> pixels_;
};

// Copies a picture of w * h pixels with its rows in the other order (top
// row first to bottom row first, or back).
void FlipRows(const TColor32* src, TColor32* dst, size_t w, size_t h);

// Largest picture any reader accepts, in pixels.
constexpr long long kMaxPicturePixels = 1LL << 26;
// EInvalidGraphic unless 0 <= w, h and w * h <= kMaxPicturePixels.
void CheckPictureSize(long long w, long long h, const char* kind);
// Gives a picture of W x H (negative sizes count as 0) new zeroed pixels,
// unless it has that size already.
void ResizePicture(int& width, int& height, std::vector<TColor32>& pixels, int w, int h);
