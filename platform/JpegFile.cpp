// JPEG files through libjpeg.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h wants size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/PictureCodec.h"
#include "platform/PictureFiles.h"
#include "platform/Pictures.h"
#include "platform/SysUtils.h"

namespace {

// Errors leave by longjmp: the code between setjmp and the end of the work
// keeps every C++ object in the Io record of the caller.

constexpr long kJpegMemory = 256L << 20;   // progressive files buffer the whole picture
// The number of scans a progressive file may reach before the progress monitor stops the decoding.
constexpr int kJpegMaxScans = 500;

// Extends libjpeg's error manager with the jump target and the message the caller reports. pub
// must stay the first member, because the handlers cast c->err back to this type.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 32];
};

// The source, destination and progress managers are handed to libjpeg by pointer, so this record
// must outlive the libjpeg object that uses them.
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

// The program's own messages get a leading ": " and no code, so the caller throws, for example,
// "JPEG error : too many scans".
[[noreturn]] void JpegFailText(j_common_ptr c, const char* text)
{
    auto* err = reinterpret_cast<JpegError*>(c->err);
    std::snprintf(err->message, sizeof err->message, ": %s", text);
    std::longjmp(err->jump, 1);
}

// Library errors keep their code in the form "#<code>: <text>" before jumping back to the setjmp
// in DecodeJpeg or EncodeJpeg.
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
    // A level of 0 or more is a trace or informational message; only negative levels, the
    // warnings, are looked at.
    if (level >= 0)
        return;
    if (c->err->msg_code == JWRN_HIT_MARKER || c->err->msg_code == JWRN_JPEG_EOF)
        JpegErrorExit(c);
    c->err->num_warnings++;
}

void JpegProgress(j_common_ptr c)
{
    // libjpeg calls this periodically while it works; input_scan_number counts the scans read so
    // far.
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kJpegMaxScans)
        JpegFailText(c, "too many scans");
}

void JpegInitSource(j_decompress_ptr) {}
// The whole file sits in the buffer from the start, so a request for more input means the data has
// ended.
boolean JpegFill(j_decompress_ptr c)
{
    ERREXIT(c, JERR_INPUT_EOF);   // a truncated file is an error, not grey rows
    return FALSE;
}
void JpegSkip(j_decompress_ptr c, long n)
{
    if (n <= 0)
        return;
    // A skip past the data's end, such as a segment length can request, is an error rather than a
    // move beyond the buffer.
    if (static_cast<size_t>(n) > c->src->bytes_in_buffer)
        ERREXIT(c, JERR_INPUT_EOF);
    c->src->next_input_byte += n;
    c->src->bytes_in_buffer -= static_cast<size_t>(n);
}
void JpegTermSource(j_decompress_ptr) {}

// Hands libjpeg the whole buffer anew, at the start and after every flush.
void JpegInitDest(j_compress_ptr c)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    c->dest->next_output_byte = io->buffer.data();
    c->dest->free_in_buffer = io->buffer.size();
}
// Appends the first n bytes of the buffer to the output. An allocation failure is caught here and
// leaves through longjmp, so no exception crosses libjpeg.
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
// Called when the buffer is full: all of it is flushed and then offered again. Returning TRUE
// tells libjpeg there is no suspension.
boolean JpegEmpty(j_compress_ptr c)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    JpegFlushDest(c, io->buffer.size());
    JpegInitDest(c);
    return TRUE;
}
// At the end, only the part of the buffer that libjpeg filled is flushed.
void JpegTermDest(j_compress_ptr c)
{
    auto* io = static_cast<JpegIo*>(c->client_data);
    JpegFlushDest(c, io->buffer.size() - c->dest->free_in_buffer);
}

void DecodeJpegBody(j_decompress_ptr c, JpegIo& io)
{
    // The callbacks receive only the libjpeg object, so client_data leads them back to this
    // record.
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

    // TRUE requires an image, so a file holding only tables fails here.
    jpeg_read_header(c, TRUE);
    // The IJG 6b decoder has no arithmetic decoding; it would also let a few
    // bytes stand for an enormous picture.
    if (c->arith_code)
        JpegFailText(reinterpret_cast<j_common_ptr>(c), "arithmetic coding is not supported");
    // Checked on the header's size, before jpeg_start_decompress allocates anything for the
    // picture.
    if (static_cast<unsigned long long>(c->image_width) * c->image_height >
        static_cast<unsigned long long>(WholePicturePixels())) {
        char text[160];
        std::snprintf(text, sizeof text, "%s", PictureTooLargeText(c->image_width, c->image_height).c_str());
        JpegFailText(reinterpret_cast<j_common_ptr>(c), text);
    }
    // CMYK and YCCK come out as four CMYK channels, greyscale as one channel, and anything else as
    // RGB.
    const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    const bool gray = c->jpeg_color_space == JCS_GRAYSCALE;
    c->out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(c);

    const size_t w = c->output_width;
    const int comps = c->output_components;
    bool ok = true;
    // resize may throw. The exception is caught and turned into a longjmp, since an exception must
    // not cross libjpeg.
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
                // Each channel is combined with black on a 0 to 255 scale. In the inverted case, v
                // 200 with k 255 gives 200. In the plain case, cyan 55 with black 0 gives (200 *
                // 255 + 127) / 255 = 200.
                uint32_t k = s[4 * x + 3], ch[3];
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = s[4 * x + static_cast<size_t>(i)];
                    ch[i] = inverted ? (v * k + 127) / 255 : ((255 - v) * (255 - k) + 127) / 255;
                }
                dst[x] = Rgb(ch[0], ch[1], ch[2]);
            }
        }
    }
    // The size is stored only after every row has been read.
    io.width = c->output_width;
    io.height = c->output_height;
    // Finishing reads on to the end of the image, so data that stops short of it still fails
    // through JpegFill.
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
    // setjmp returns nonzero when a handler jumps back; the object is then destroyed and its
    // message copied out for the caller.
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
    // Every save uses quality 90 with baseline-compatible tables.
    jpeg_set_quality(c, 90, TRUE);
    jpeg_start_compress(c, TRUE);
    const size_t w = io.width;
    // Each row is unpacked from 32-bit pixels into R, G and B bytes in line, which SaveToBytes
    // sizes to w * 3 beforehand; the fourth byte is dropped.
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

} // namespace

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
    // The pixels are copied into the record so the encoder works from io alone.
    io.pixels = pixels_;
    // A 64 KB output buffer, appended to out each time libjpeg fills it.
    io.buffer.resize(65536);
    io.line.resize(static_cast<size_t>(width_) * 3);
    char message[JMSG_LENGTH_MAX + 32] = {};
    if (!EncodeJpeg(io, message, sizeof message))
        throw EInvalidGraphic(std::string("JPEG error ") + message);
    return out;
}
