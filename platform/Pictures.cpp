#include "platform/Pictures.h"

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unordered_map>

// jpeglib.h wants size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/FileIO.h"
#include "platform/SysUtils.h"

// ---------------------------------------------------------------------------
// Shared

void TGraphicPicture::Take(int w, int h, std::vector<TColor32> pixels)
{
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
        if (p != this)
            Take(p->width_, p->height_, p->pixels_);
        return;
    }
    source.AssignTo(*this);
}

void TGraphicPicture::AssignTo(TPersistent& dest) const
{
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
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
    const std::string bytes = ReadFileBytes(winPath);
    try {
        LoadFromBytes(bytes);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(e.Message() + " (" + DisplayPath(winPath) + ")");
    }
}

void TGraphicPicture::SaveToFile(const std::string& winPath) const { WriteFileReplace(winPath, SaveToBytes()); }

namespace {

inline TColor32 Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// Grows a pixel buffer row by row, so that a file that claims a large
// picture costs memory only for the rows it really holds.
bool GrowTo(std::vector<TColor32>& px, size_t n)
{
    try {
        px.resize(n);
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// PNG. libpng reports errors by longjmp: the code between setjmp and the end
// of the decode keeps every C++ object in the Io record of the caller.

struct PngIo {
    const std::string* in = nullptr;
    size_t pos = 0;
    std::string* out = nullptr;
    std::vector<TColor32> pixels;
    std::vector<png_bytep> rows;
    std::vector<png_byte> line;
    uint32_t width = 0;
    uint32_t height = 0;
    char message[200] = {};
};

void PngFail(png_structp png, png_const_charp msg)
{
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, size_t n)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (n > io->in->size() - io->pos)
        png_error(png, "the file is truncated");
    std::memcpy(data, io->in->data() + io->pos, n);
    io->pos += n;
}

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
    if (static_cast<unsigned long long>(w) * h > static_cast<unsigned long long>(kMaxPicturePixels))
        png_error(png, "the image is too large");
    const int channels = png_get_channels(png, info);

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
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected pixel layout");

    io.width = w;
    io.height = h;
    if (passes > 1) {
        // Interlaced rows need the whole picture at once; the file must be
        // able to hold it (deflate packs at most 1032 bytes into one).
        const unsigned long long raw =
            static_cast<unsigned long long>(h) * (1 + (static_cast<unsigned long long>(w) * channels * depth + 7) / 8);
        if (raw > io.in->size() * 1032ULL + 65536)
            png_error(png, "the pixel data is truncated");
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
        for (png_uint_32 y = 0; y < h; ++y)
            io.rows[y] = reinterpret_cast<png_bytep>(io.pixels.data() + static_cast<size_t>(y) * w);
        png_read_image(png, io.rows.data());
    } else {
        for (png_uint_32 y = 0; y < h; ++y) {
            if (!GrowTo(io.pixels, static_cast<size_t>(y + 1) * w))
                png_error(png, "out of memory");
            png_read_row(png, reinterpret_cast<png_bytep>(io.pixels.data() + static_cast<size_t>(y) * w), nullptr);
        }
    }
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
    png_set_IHDR(png, info, io.width, io.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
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

// ---------------------------------------------------------------------------
// JPEG (the IJG 6b interface). Errors leave by longjmp, as with PNG.

constexpr long kJpegMemory = 256L << 20;   // progressive files buffer the whole picture
constexpr int kJpegMaxScans = 500;

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 32];
};

struct JpegIo {
    jpeg_source_mgr src{};
    jpeg_destination_mgr dest{};
    jpeg_progress_mgr progress{};
    const std::string* in = nullptr;
    std::string* out = nullptr;
    std::vector<JOCTET> buffer;
    std::vector<JSAMPLE> line;
    std::vector<TColor32> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

[[noreturn]] void JpegFailText(j_common_ptr c, const char* text)
{
    auto* err = reinterpret_cast<JpegError*>(c->err);
    std::snprintf(err->message, sizeof err->message, ": %s", text);
    std::longjmp(err->jump, 1);
}

void JpegErrorExit(j_common_ptr c)
{
    auto* err = reinterpret_cast<JpegError*>(c->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, text);
    std::snprintf(err->message, sizeof err->message, "#%d: %s", c->err->msg_code, text);
    std::longjmp(err->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// Data that ends before the picture does is an error here, where the library
// would only warn and fill the rest with grey.
void JpegEmit(j_common_ptr c, int level)
{
    if (level >= 0)
        return;
    if (c->err->msg_code == JWRN_HIT_MARKER || c->err->msg_code == JWRN_JPEG_EOF)
        JpegErrorExit(c);
    c->err->num_warnings++;
}

void JpegProgress(j_common_ptr c)
{
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kJpegMaxScans)
        JpegFailText(c, "too many scans");
}

void JpegInitSource(j_decompress_ptr) {}
boolean JpegFill(j_decompress_ptr c)
{
    ERREXIT(c, JERR_INPUT_EOF);   // a truncated file is an error, not grey rows
    return FALSE;
}
void JpegSkip(j_decompress_ptr c, long n)
{
    if (n <= 0)
        return;
    if (static_cast<size_t>(n) > c->src->bytes_in_buffer)
        ERREXIT(c, JERR_INPUT_EOF);
    c->src->next_input_byte += n;
    c->src->bytes_in_buffer -= static_cast<size_t>(n);
}
void JpegTermSource(j_decompress_ptr) {}

void JpegInitDest(j_compress_ptr c)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    c->dest->next_output_byte = io->buffer.data();
    c->dest->free_in_buffer = io->buffer.size();
}
void JpegFlushDest(j_compress_ptr c, size_t n)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    bool ok = true;
    try {
        io->out->append(reinterpret_cast<const char*>(io->buffer.data()), n);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        JpegFailText(reinterpret_cast<j_common_ptr>(c), "out of memory");
}
boolean JpegEmpty(j_compress_ptr c)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    JpegFlushDest(c, io->buffer.size());
    JpegInitDest(c);
    return TRUE;
}
void JpegTermDest(j_compress_ptr c)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    JpegFlushDest(c, io->buffer.size() - c->dest->free_in_buffer);
}

void DecodeJpegBody(j_decompress_ptr c, JpegIo& io)
{
    c->client_data = &io;
    c->mem->max_memory_to_use = kJpegMemory;
    io.progress.progress_monitor = JpegProgress;
    c->progress = &io.progress;
    io.src.init_source = JpegInitSource;
    io.src.fill_input_buffer = JpegFill;
    io.src.skip_input_data = JpegSkip;
    io.src.resync_to_restart = jpeg_resync_to_restart;
    io.src.term_source = JpegTermSource;
    io.src.next_input_byte = reinterpret_cast<const JOCTET*>(io.in->data());
    io.src.bytes_in_buffer = io.in->size();
    c->src = &io.src;

    jpeg_read_header(c, TRUE);
    // The IJG 6b decoder has no arithmetic decoding; it would also let a few
    // bytes stand for an enormous picture.
    if (c->arith_code)
        JpegFailText(reinterpret_cast<j_common_ptr>(c), "arithmetic coding is not supported");
    if (static_cast<unsigned long long>(c->image_width) * c->image_height >
        static_cast<unsigned long long>(kMaxPicturePixels))
        JpegFailText(reinterpret_cast<j_common_ptr>(c), "the image is too large");
    const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    const bool gray = c->jpeg_color_space == JCS_GRAYSCALE;
    c->out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(c);

    const size_t w = c->output_width;
    const int comps = c->output_components;
    bool ok = true;
    try {
        io.line.resize(w * static_cast<size_t>(comps));
    } catch (...) {
        ok = false;
    }
    if (!ok)
        JpegFailText(reinterpret_cast<j_common_ptr>(c), "out of memory");
    // Adobe's CMYK files store the channels inverted.
    const bool inverted = c->saw_Adobe_marker;
    while (c->output_scanline < c->output_height) {
        const size_t y = c->output_scanline;
        JSAMPROW row = io.line.data();
        if (jpeg_read_scanlines(c, &row, 1) != 1)
            JpegFailText(reinterpret_cast<j_common_ptr>(c), "no scanline");
        if (!GrowTo(io.pixels, (y + 1) * w))
            JpegFailText(reinterpret_cast<j_common_ptr>(c), "out of memory");
        TColor32* dst = io.pixels.data() + y * w;
        const JSAMPLE* s = io.line.data();
        for (size_t x = 0; x < w; ++x) {
            if (comps == 1) {
                dst[x] = Rgb(s[x], s[x], s[x]);
            } else if (comps == 3) {
                dst[x] = Rgb(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            } else {
                uint32_t k = s[4 * x + 3], ch[3];
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = s[4 * x + static_cast<size_t>(i)];
                    ch[i] = inverted ? (v * k + 127) / 255 : ((255 - v) * (255 - k) + 127) / 255;
                }
                dst[x] = Rgb(ch[0], ch[1], ch[2]);
            }
        }
    }
    io.width = c->output_width;
    io.height = c->output_height;
    jpeg_finish_decompress(c);
}

bool DecodeJpeg(JpegIo& io, char* message, size_t messageSize)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegQuiet;
    err.pub.emit_message = JpegEmit;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, messageSize, "%s", err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    DecodeJpegBody(&cinfo, io);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void EncodeJpegBody(j_compress_ptr c, JpegIo& io)
{
    c->client_data = &io;
    io.dest.init_destination = JpegInitDest;
    io.dest.empty_output_buffer = JpegEmpty;
    io.dest.term_destination = JpegTermDest;
    c->dest = &io.dest;
    c->image_width = io.width;
    c->image_height = io.height;
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, 90, TRUE);
    jpeg_start_compress(c, TRUE);
    const size_t w = io.width;
    while (c->next_scanline < c->image_height) {
        const TColor32* src = io.pixels.data() + static_cast<size_t>(c->next_scanline) * w;
        JSAMPLE* d = io.line.data();
        for (size_t x = 0; x < w; ++x) {
            d[3 * x] = static_cast<JSAMPLE>((src[x] >> 16) & 0xFF);
            d[3 * x + 1] = static_cast<JSAMPLE>((src[x] >> 8) & 0xFF);
            d[3 * x + 2] = static_cast<JSAMPLE>(src[x] & 0xFF);
        }
        JSAMPROW row = io.line.data();
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
}

bool EncodeJpeg(JpegIo& io, char* message, size_t messageSize)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegQuiet;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(message, messageSize, "%s", err.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    EncodeJpegBody(&cinfo, io);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---------------------------------------------------------------------------
// GIF

struct GifIo {
    const std::string* in = nullptr;
    size_t pos = 0;
    std::string* out = nullptr;
};

int GifReadBytes(GifFileType* gif, GifByteType* buf, int n)
{
    auto* io = static_cast<GifIo*>(gif->UserData);
    if (n <= 0)
        return 0;
    const size_t take = std::min(static_cast<size_t>(n), io->in->size() - io->pos);
    std::memcpy(buf, io->in->data() + io->pos, take);
    io->pos += take;
    return static_cast<int>(take);
}

int GifWriteBytes(GifFileType* gif, const GifByteType* buf, int n)
{
    auto* io = static_cast<GifIo*>(gif->UserData);
    try {
        io->out->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    } catch (...) {
        return 0;
    }
    return n;
}

[[noreturn]] void GifInvalid(int code)
{
    const char* text = GifErrorString(code);
    throw EInvalidGraphic(std::string("GIF image is not valid: ") + (text ? text : "unknown error"));
}

struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
};

struct GifWriter {
    GifFileType* gif = nullptr;
    ColorMapObject* map = nullptr;
    ~GifWriter()
    {
        int err = 0;
        if (gif)
            EGifCloseFile(gif, &err);
        if (map)
            GifFreeMapObject(map);
    }
};

} // namespace

// ---------------------------------------------------------------------------

void TPNGObject::LoadFromBytes(const std::string& bytes)
{
    PngIo io;
    io.in = &bytes;
    if (!DecodePng(io))
        throw EInvalidGraphic(std::string("PNG image is not valid: ") + io.message);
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
    io.pixels = pixels_;
    if (!EncodePng(io))
        throw EInvalidGraphic(std::string("PNG image cannot be written: ") + io.message);
    return out;
}

void TJPEGImage::LoadFromBytes(const std::string& bytes)
{
    JpegIo io;
    io.in = &bytes;
    char message[JMSG_LENGTH_MAX + 32] = {};
    if (!DecodeJpeg(io, message, sizeof message))
        throw EInvalidGraphic(std::string("JPEG error ") + message);
    Take(static_cast<int>(io.width), static_cast<int>(io.height), std::move(io.pixels));
}

std::string TJPEGImage::SaveToBytes() const
{
    std::string out;
    JpegIo io;
    io.out = &out;
    io.width = static_cast<uint32_t>(width_);
    io.height = static_cast<uint32_t>(height_);
    io.pixels = pixels_;
    io.buffer.resize(65536);
    io.line.resize(static_cast<size_t>(width_) * 3);
    char message[JMSG_LENGTH_MAX + 32] = {};
    if (!EncodeJpeg(io, message, sizeof message))
        throw EInvalidGraphic(std::string("JPEG error ") + message);
    return out;
}

void TGIFImage::LoadFromBytes(const std::string& bytes)
{
    GifIo io;
    io.in = &bytes;
    GifReader r;
    int err = 0;
    r.gif = DGifOpen(&io, GifReadBytes, &err);
    if (!r.gif)
        GifInvalid(err);

    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(r.gif, &type) != GIF_OK)
            GifInvalid(r.gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            throw EInvalidGraphic("GIF image is not valid: it holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(r.gif, &code, &ext) != GIF_OK)
                GifInvalid(r.gif->Error);
            while (ext)
                if (DGifGetExtensionNext(r.gif, &ext) != GIF_OK)
                    GifInvalid(r.gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc(r.gif) != GIF_OK)
            GifInvalid(r.gif->Error);
        const GifImageDesc& d = r.gif->Image;
        if (d.Width < 0 || d.Height < 0)
            throw EInvalidGraphic("GIF image is not valid: negative size");
        const size_t w = static_cast<size_t>(d.Width);
        const size_t h = static_cast<size_t>(d.Height);
        CheckPictureSize(d.Width, d.Height, "GIF");

        // Rows arrive in the file's order (interlaced or not).
        std::vector<GifPixelType> index;
        if (w > 0) {
            for (size_t y = 0; y < h; ++y) {
                index.resize((y + 1) * w);
                if (DGifGetLine(r.gif, index.data() + y * w, static_cast<int>(w)) != GIF_OK)
                    GifInvalid(r.gif->Error);
            }
        }
        std::vector<size_t> order(h);
        if (d.Interlace) {
            static const size_t start[4] = {0, 4, 2, 1};
            static const size_t step[4] = {8, 8, 4, 2};
            size_t k = 0;
            for (int pass = 0; pass < 4; ++pass)
                for (size_t y = start[pass]; y < h; y += step[pass])
                    order[k++] = y;
        } else {
            for (size_t y = 0; y < h; ++y)
                order[y] = y;
        }

        const ColorMapObject* map = d.ColorMap ? d.ColorMap : r.gif->SColorMap;
        TColor32 colors[256];
        for (int i = 0; i < 256; ++i)
            colors[i] = map ? (i < map->ColorCount ? Rgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue)
                                                   : Rgb(0, 0, 0))
                            : Rgb(static_cast<uint32_t>(i), static_cast<uint32_t>(i), static_cast<uint32_t>(i));
        std::vector<TColor32> px(w * h);
        for (size_t k = 0; k < h; ++k) {
            TColor32* dst = px.data() + order[k] * w;
            const GifPixelType* src = index.data() + k * w;
            for (size_t x = 0; x < w; ++x)
                dst[x] = colors[src[x]];
        }
        Take(d.Width, d.Height, std::move(px));
        return;
    }
}

std::string TGIFImage::SaveToBytes() const
{
    if (width_ > 0xFFFF || height_ > 0xFFFF)
        throw EInvalidGraphic("GIF image cannot be written: larger than 65535 pixels");
    const size_t n = pixels_.size();

    // The picture's own colours when there are few, else a colour cube.
    std::unordered_map<uint32_t, uint8_t> exact;
    std::vector<GifColorType> palette;
    bool cube = false;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = pixels_[i] & 0xFFFFFF;
        if (exact.count(c))
            continue;
        if (palette.size() == 256) {
            cube = true;
            break;
        }
        exact.emplace(c, static_cast<uint8_t>(palette.size()));
        palette.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                           static_cast<GifByteType>(c)});
    }
    std::vector<GifPixelType> index(n);
    if (cube) {
        palette.clear();
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back({static_cast<GifByteType>(r * 51), static_cast<GifByteType>((g * 255 + 3) / 6),
                                       static_cast<GifByteType>(b * 51)});
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = pixels_[i];
            const uint32_t r = (((c >> 16) & 0xFF) * 5 + 127) / 255;
            const uint32_t g = (((c >> 8) & 0xFF) * 6 + 127) / 255;
            const uint32_t b = ((c & 0xFF) * 5 + 127) / 255;
            index[i] = static_cast<GifPixelType>(r * 42 + g * 6 + b);
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            index[i] = exact[pixels_[i] & 0xFFFFFF];
    }
    int mapSize = 2;
    while (mapSize < static_cast<int>(palette.size()))
        mapSize *= 2;
    palette.resize(static_cast<size_t>(mapSize), GifColorType{0, 0, 0});

    std::string out;
    GifIo io;
    io.out = &out;
    GifWriter wr;
    int err = 0;
    wr.map = GifMakeMapObject(mapSize, palette.data());
    if (!wr.map)
        throw EInvalidGraphic("GIF image cannot be written: out of memory");
    wr.gif = EGifOpen(&io, GifWriteBytes, &err);
    if (!wr.gif)
        GifInvalid(err);
    if (EGifPutScreenDesc(wr.gif, width_, height_, 8, 0, wr.map) != GIF_OK ||
        EGifPutImageDesc(wr.gif, 0, 0, width_, height_, false, nullptr) != GIF_OK)
        GifInvalid(wr.gif->Error);
    for (int y = 0; y < height_ && width_ > 0; ++y)
        if (EGifPutLine(wr.gif, index.data() + static_cast<size_t>(y) * static_cast<size_t>(width_), width_) != GIF_OK)
            GifInvalid(wr.gif->Error);
    GifFileType* gif = wr.gif;
    wr.gif = nullptr;
    if (EGifCloseFile(gif, &err) != GIF_OK)
        GifInvalid(err);
    return out;
}
