#pragma once
// The PNG, JPEG and GIF picture classes that sit beside the class library's
// bitmap. Each holds one picture, loads and saves its own file kind with its
// own defaults, and is assigned to and from a TBitmap.
#include <string>
#include <vector>

#include "platform/Graphics.h"

class TGraphicPicture : public TPersistent {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<TColor32>& Pixels() const { return pixels_; }

    // From a TBitmap or another picture: size and pixels.
    void Assign(const TPersistent& source) override;
    // To a TBitmap: 24 bits per pixel, the fourth byte 255.
    void AssignTo(TPersistent& dest) const override;

    // Raise EInvalidGraphic for a file that is no valid picture of the kind,
    // EFOpenError / EFCreateError / EInOutError for file failures. A failed
    // load leaves the picture as it was. Saving creates a new file: it never
    // replaces one, nor writes through a link.
    void LoadFromFile(const std::string& winPath);
    void SaveToFile(const std::string& winPath) const;
    virtual void LoadFromBytes(const std::string& bytes) = 0;
    virtual std::string SaveToBytes() const = 0;

protected:
    void Take(int w, int h, std::vector<TColor32> pixels);

    int width_ = 0;
    int height_ = 0;
    std::vector<TColor32> pixels_;
};

// RGB, 8 bits per channel, not interlaced; reads every PNG colour type.
class TPNGObject : public TGraphicPicture {
public:
    std::string ClassName() const override { return "TPNGObject"; }
    void LoadFromBytes(const std::string& bytes) override;
    std::string SaveToBytes() const override;
};

// Baseline JPEG of quality 90; reads greyscale, colour and CMYK files.
class TJPEGImage : public TGraphicPicture {
public:
    std::string ClassName() const override { return "TJPEGImage"; }
    void LoadFromBytes(const std::string& bytes) override;
    std::string SaveToBytes() const override;
};

// One image with a palette of at most 256 colours: the picture's own colours
// when it has that few, else a 6 x 7 x 6 colour cube. Reading takes the
// file's first image.
class TGIFImage : public TGraphicPicture {
public:
    std::string ClassName() const override { return "TGIFImage"; }
    void LoadFromBytes(const std::string& bytes) override;
    std::string SaveToBytes() const override;
};
