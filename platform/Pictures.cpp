/*
 * Shared base of the PNG, JPEG and GIF picture classes. Assign and AssignTo copy size and pixels
 * to and from a TBitmap, and LoadFromFile reads the file's bytes within the bound for its kind
 * before the subclass's LoadFromBytes decodes them. Take sets size and pixels for these paths.
 * GrowTo enlarges a pixel buffer and reports failure as false instead of throwing.
 */
#include "platform/Pictures.h"

#include "platform/FileIO.h"
#include "platform/PictureCodec.h"
#include "platform/PictureFiles.h"
#include "platform/RawFile.h"
#include "platform/SysUtils.h"

void TGraphicPicture::Take(int w, int h, std::vector<TColor32> pixels)
{
    // Pads with zero pixels or cuts, so the buffer always holds exactly w*h pixels: w=3, h=2 with
    // four given pixels gives six, the last two 0.
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    width_ = w;
    height_ = h;
    pixels_ = std::move(pixels);
}

void TGraphicPicture::Assign(const TPersistent& source)
{
    if (const auto* b = dynamic_cast<const TBitmap*>(&source)) {
        Take(b->Width(), b->Height(), b->Pixels());
        return;
    }
    if (const auto* p = dynamic_cast<const TGraphicPicture*>(&source)) {
        // Assigning a picture to itself leaves it as it is, with no copy.
        if (p != this)
            Take(p->width_, p->height_, p->pixels_);
        return;
    }
    // Any other source decides for itself how it fills this picture.
    source.AssignTo(*this);
}

void TGraphicPicture::AssignTo(TPersistent& dest) const
{
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
        // The copy keeps this picture's own fourth bytes unchanged while the bitmap gets them as
        // 255.
        std::vector<TColor32> px = pixels_;
        for (TColor32& c : px)
            c |= 0xFF000000u;
        b->SetBitsPerPixel(24);
        b->SetPixels(width_, height_, std::move(px));
        return;
    }
    TPersistent::AssignTo(dest);
}

void TGraphicPicture::LoadFromFile(const std::string& winPath)
{
    // The dynamic type picks the bound: anything not PNG or JPEG is read as GIF.
    const PictureKind kind = dynamic_cast<const TPNGObject*>(this)   ? PictureKind::Png
                             : dynamic_cast<const TJPEGImage*>(this) ? PictureKind::Jpeg
                                                                     : PictureKind::Gif;
    const std::string bytes = ReadPictureFileBytes(winPath, kind);
    try {
        // The bytes are read first, so a read failure leaves the picture as it was; decode errors
        // get the file's path added.
        DecodePictureFile(winPath, [&] { LoadFromBytes(bytes); });
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(e.Message() + " (" + DisplayPath(winPath) + ")");
    }
}

void TGraphicPicture::SaveToFile(const std::string& winPath) const
{
    const std::string bytes = SaveToBytes();
    WriteNewFile(winPath, [&](int fd) { return WriteAllBytes(fd, bytes.data(), bytes.size()); });
}

// Reports failure as false, so code running under libpng's longjmp error handling can turn it into
// png_error instead of throwing through C frames.
bool GrowTo(std::vector<TColor32>& px, size_t n)
{
    try {
        px.resize(n);
        return true;
    } catch (...) {
        return false;
    }
}
