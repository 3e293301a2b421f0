/*
 * Implements the default assignment between picture objects: an object that cannot copy from its
 * source asks the source to copy into it, and the base class ends that exchange with
 * EConvertError. It also holds the size check, resizing and row flipping that the picture classes
 * share.
 */
#include "platform/Graphics.h"

#include <cstring>

#include "platform/SysUtils.h"

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const { AssignError(*this, dest); }

void TPersistent::AssignError(const TPersistent& source, const TPersistent& dest)
{
    throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + dest.ClassName());
}

void CheckPictureSize(long long w, long long h, const char* kind)
{
    if (w < 0 || h < 0)
        throw EInvalidGraphic(std::string(kind) + " image is not valid: negative size");
    // Each side is checked before the product, so w * h is at most 2^52 and cannot overflow.
    if (w > kMaxPicturePixels || h > kMaxPicturePixels || w * h > kMaxPicturePixels)
        throw EInvalidGraphic(std::string(kind) + " image is too large: " + std::to_string(w) + " x " +
                              std::to_string(h) + " pixels");
}

void ResizePicture(int& width, int& height, std::vector<TColor32>& pixels, int w, int h)
{
    w = w < 0 ? 0 : w;
    h = h < 0 ? 0 : h;
    // An unchanged size keeps the pixels. The check runs before any field changes, so a refused
    // size leaves the picture as it was.
    if (w == width && h == height)
        return;
    CheckPictureSize(w, h, "Bitmap");
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
}

void TBitmap::SetSize(int w, int h) { ResizePicture(width_, height_, pixels_, w, h); }

void TBitmap::SetPixels(int w, int h, std::vector<TColor32> pixels)
{
    w = w < 0 ? 0 : w;
    h = h < 0 ? 0 : h;
    // A pixel vector of the wrong length is cut or padded with 0 to w * h.
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    width_ = w;
    height_ = h;
    pixels_ = std::move(pixels);
}

void TBitmap::Assign(const TPersistent& source)
{
    if (const auto* b = dynamic_cast<const TBitmap*>(&source)) {
        // Assigning a bitmap to itself is skipped; any other source type is asked to assign
        // itself.
        if (b != this)
            *this = *b;
        return;
    }
    source.AssignTo(*this);
}

void FlipRows(const TColor32* src, TColor32* dst, size_t w, size_t h)
{
    // A picture without columns has no rows to move (and maybe no buffers).
    if (w == 0)
        return;
    // Source row r goes to row h - 1 - r: with h = 3, row 0 lands in row 2.
    for (size_t r = 0; r < h; ++r)
        std::memcpy(dst + (h - 1 - r) * w, src + r * w, w * sizeof(TColor32));
}
