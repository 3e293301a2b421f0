// PNG files through libpng.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/PictureCodec.h"
#include "platform/PictureFiles.h"
#include "platform/Pictures.h"
#include "platform/SysUtils.h"

namespace {

// libpng reports errors by longjmp: the code between setjmp and the end of
// the decode keeps every C++ object in the Io record of the caller.

struct PngIo {
    // Source bytes for a decode, with pos the offset of the next byte to hand to libpng.
    const std::string* in = nullptr;
    size_t pos = 0;
    // Destination string for an encode.
    std::string* out = nullptr;
    std::vector<TColor32> pixels;
    // One pointer per row into pixels, filled only for interlaced files.
    std::vector<png_bytep> rows;
    std::vector<png_byte> line;
    uint32_t width = 0;
    uint32_t height = 0;
    // A fixed buffer, so the error text is stored without allocating just before a longjmp.
    char message[200] = {};
};

// Stores libpng's message in the PngIo record, then jumps back to the setjmp in DecodePng or
// EncodePng; it never returns.
void PngFail(png_structp png, png_const_charp msg)
{
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

// pos only ever grows by a checked n, so it never exceeds the size and the subtraction cannot
// wrap; a read past the end becomes an error rather than an overrun.
void PngRead(png_structp png, png_bytep data, size_t n)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (n > io->in->size() - io->pos)
        png_error(png, "the file is truncated");
    std::memcpy(data, io->in->data() + io->pos, n);
    io->pos += n;
}

// The append's exception is caught first and png_error is raised only after the handler is left,
// so the longjmp never jumps out of a catch block.
void PngWrite(png_structp png, png_bytep data, size_t n)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        io->out->append(reinterpret_cast<const char*>(data), n);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

void DecodePngBody(png_structp png, png_infop info, PngIo& io)
{
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    // The product is taken in 64 bits before any pixel memory is taken: 70000 x 70000 is 4.9e9,
    // past 32 bits.
    if (static_cast<unsigned long long>(w) * h > static_cast<unsigned long long>(WholePicturePixels())) {
        auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
        std::snprintf(io->message, sizeof io->message, "%s", PictureTooLargeText(w, h).c_str());
        png_longjmp(png, 1);
    }
    // Read before the transforms, so it counts the file's own channels for the raw size estimate
    // below.
    const int channels = png_get_channels(png, info);

    // These transforms turn every colour type and depth into four 8-bit bytes per pixel: blue,
    // green, red, then a filler or alpha byte.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Ensures each decoded row is exactly one TColor32 per pixel before rows are written into the
    // pixel vector.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected pixel layout");

    io.width = w;
    io.height = h;
    if (passes > 1) {
        // Interlaced rows need the whole picture at once; the file must be
        // able to hold it (deflate packs at most 1032 bytes into one).
        const unsigned long long raw =
            static_cast<unsigned long long>(h) * (1 + (static_cast<unsigned long long>(w) * channels * depth + 7) / 8);
        // Each raw row is one filter byte plus its packed bits: w=100, three channels, depth 8
        // gives 301 bytes, so h=100 needs 30100, within 75856 for a 10-byte file.
        if (raw > io.in->size() * 1032ULL + 65536)
            png_error(png, "the pixel data is truncated");
        // A failure of either allocation is reported through png_error, never as an exception
        // through libpng.
        bool ok = GrowTo(io.pixels, static_cast<size_t>(w) * h);
        if (ok) {
            try {
                io.rows.resize(h);
            } catch (...) {
                ok = false;
            }
        }
        if (!ok)
            png_error(png, "out of memory");
        // Row y points straight at its place in pixels, so png_read_image fills the final buffer.
        for (png_uint_32 y = 0; y < h; ++y)
            io.rows[y] = reinterpret_cast<png_bytep>(io.pixels.data() + static_cast<size_t>(y) * w);
        png_read_image(png, io.rows.data());
    } else {
        for (png_uint_32 y = 0; y < h; ++y) {
            // The buffer grows one row at a time, so a truncated file fails in PngRead before
            // memory for the whole picture is taken.
            if (!GrowTo(io.pixels, static_cast<size_t>(y + 1) * w))
                png_error(png, "out of memory");
            png_read_row(png, reinterpret_cast<png_bytep>(io.pixels.data() + static_cast<size_t>(y) * w), nullptr);
        }
    }
    // Also reads the chunks after the image data; an error there fails the whole load.
    png_read_end(png, nullptr);
}

bool DecodePng(PngIo& io)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, PngFail, PngWarn);
    if (!png) {
        std::snprintf(io.message, sizeof io.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(io.message, sizeof io.message, "out of memory");
        return false;
    }
    // Placed after both structures exist, so every later error lands here and frees both;
    // io.message already holds the reason.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &io, PngRead);
    DecodePngBody(png, info, io);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void EncodePngBody(png_structp png, png_infop info, PngIo& io)
{
    png_set_write_fn(png, &io, PngWrite, PngFlush);
    // Always written as 8-bit RGB without interlacing, whatever file was loaded.
    png_set_IHDR(png, info, io.width, io.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Makes libpng take each pixel's first three bytes as blue, green, red, the layout the decoder
    // produces.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);   // drops the fourth byte
    for (uint32_t y = 0; y < io.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(io.pixels.data() + static_cast<size_t>(y) * io.width));
    png_write_end(png, info);
}

bool EncodePng(PngIo& io)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, PngFail, PngWarn);
    if (!png) {
        std::snprintf(io.message, sizeof io.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(io.message, sizeof io.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    EncodePngBody(png, info, io);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void TPNGObject::LoadFromBytes(const std::string& bytes)
{
    // Decodes into a local record and calls Take only on success, so a failed load leaves the
    // picture unchanged.
    PngIo io;
    io.in = &bytes;
    if (!DecodePng(io))
        throw EInvalidGraphic(std::string("PNG image is not valid: ") + io.message);
    // Any alpha from the file is replaced by 255, so loaded pictures are opaque.
    for (TColor32& c : io.pixels)
        c |= 0xFF000000u;
    Take(static_cast<int>(io.width), static_cast<int>(io.height), std::move(io.pixels));
}

std::string TPNGObject::SaveToBytes() const
{
    std::string out;
    PngIo io;
    io.out = &out;
    io.width = static_cast<uint32_t>(width_);
    io.height = static_cast<uint32_t>(height_);
    // The pixels are copied into the record because encoding runs on the PngIo record, not on the
    // picture's own fields.
    io.pixels = pixels_;
    if (!EncodePng(io))
        throw EInvalidGraphic(std::string("PNG image cannot be written: ") + io.message);
    return out;
}
