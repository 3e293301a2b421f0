#pragma once
// The class library's picture objects, as far as the program uses them.
#include <string>
#include <vector>

#include "platform/Types.h"

class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Copies Source's picture into this object; raises EConvertError when
    // the two kinds cannot be assigned to each other.
    virtual void Assign(const TPersistent& source) = 0;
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
// values, top row first; BitsPerPixel is the format it reads or writes.
class TBitmap : public TPersistent {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    void SetBitsPerPixel(int bpp) { bpp_ = bpp; }
    void SetSize(int w, int h);
    TColor32* ScanLine(int y) { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    const TColor32* ScanLine(int y) const { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    std::vector<TColor32>& Pixels() { return pixels_; }
    const std::vector<TColor32>& Pixels() const { return pixels_; }

    void Assign(const TPersistent& source) override;
    // Windows bitmap files: reads 1, 4, 8, 24 and 32 bits per pixel; writes
    // in the bitmap's own format (32 bits per pixel for a picture assigned
    // from a TBitmap32). Raise EInvalidGraphic / EFOpenError / EFCreateError.
    void LoadFromFile(const std::string& winPath);
    void SaveToFile(const std::string& winPath) const;

private:
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 24;
    std::vector<TColor32> pixels_;
};
