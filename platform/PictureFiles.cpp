/*
 * Estimates, from the first bytes of a picture file, how many bytes a file of that picture can
 * plausibly need, and reads the file only up to that bound. Each kind's estimate reads the size
 * fields of its header, refuses sizes the readers do not accept, and adds room for headers,
 * palettes and framing. The file also keeps each thread's limit on whole pictures, which a
 * WholePictureLimit can only lower while it lives.
 */
#include "platform/PictureFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/FileIO.h"
#include "platform/SysUtils.h"

namespace {

uint32_t LE16(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]) | static_cast<uint8_t>(s[i + 1]) << 8; }
uint32_t LE32(std::string_view s, size_t i) { return LE16(s, i) | LE16(s, i + 2) << 16; }
uint32_t BE16(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]); }
uint32_t BE32(std::string_view s, size_t i) { return BE16(s, i) << 16 | BE16(s, i + 2); }

// Pixels the readers accept at all; 0 for any other size.
unsigned long long Accepted(long long w, long long h)
{
    // Sizes are taken without sign, since a BMP height is negative for a picture stored top row
    // first.
    w = std::llabs(w);
    h = std::llabs(h);
    return w > 0 && h > 0 && w <= kMaxPicturePixels && h <= kMaxPicturePixels && w * h <= kMaxPicturePixels
               ? static_cast<unsigned long long>(w * h)
               : 0;
}

unsigned long long BmpBytes(std::string_view h)
{
    if (h.size() < 30 || h[0] != 'B' || h[1] != 'M')
        return 0;
    const uint32_t info = LE32(h, 14);
    long long w = 0, ht = 0;
    uint32_t bits = 0;
    // A 12-byte info header holds 16-bit sizes; the larger headers hold 32-bit ones.
    if (info == 12) {
        w = LE16(h, 18);
        ht = static_cast<int16_t>(LE16(h, 20));
        bits = LE16(h, 24);
    } else {
        w = static_cast<int32_t>(LE32(h, 18));
        ht = static_cast<int32_t>(LE32(h, 22));
        bits = LE16(h, 28);
    }
    if (Accepted(w, ht) == 0 || bits == 0 || bits > 32)
        return 0;
    // Rows padded to whole 32-bit words, after the headers and the palette.
    const unsigned long long row = (static_cast<unsigned long long>(std::llabs(w)) * bits + 31) / 32 * 4;
    // The pixel data's offset, which covers the headers and palette, counts for at most
    // kPictureExtraBytes.
    return std::min<unsigned long long>(LE32(h, 10), kPictureExtraBytes) + row * std::llabs(ht);
}

unsigned long long PngBytes(std::string_view h)
{
    if (h.size() < 26 || h.substr(1, 3) != "PNG" || h.substr(12, 4) != "IHDR")
        return 0;
    const unsigned long long px = Accepted(BE32(h, 16), BE32(h, 20));
    if (px == 0)
        return 0;
    // The filtered rows as stored, unpacked (16 bits of 4 channels at most),
    // with the stored blocks' and chunks' framing and interlaced passes.
    const unsigned long long rows = BE32(h, 20);
    // Adds one filter byte per row to 8 bytes per pixel. 100 x 10 pixels give 8010, plus 1001 for
    // framing and 80 more, 9091 in all.
    const unsigned long long raw = px * 8 + rows;
    return raw + raw / 8 + 8 * rows;
}

unsigned long long GifBytes(std::string_view h)
{
    if (h.size() < 10 || h.substr(0, 3) != "GIF")
        return 0;
    // Codes of 12 bits at most, one per pixel, and as many clear codes.
    return Accepted(LE16(h, 6), LE16(h, 8)) * 3;
}

unsigned long long JpegBytes(std::string_view h)
{
    if (h.size() < 4 || static_cast<uint8_t>(h[0]) != 0xFF || static_cast<uint8_t>(h[1]) != 0xD8)
        return 0;
    size_t i = 2;
    // Walks the segments, each an 0xFF, a marker byte and a big-endian length that counts itself,
    // until it reaches a start-of-frame marker.
    while (i + 4 <= h.size()) {
        if (static_cast<uint8_t>(h[i]) != 0xFF)
            return 0;
        const uint8_t m = static_cast<uint8_t>(h[i + 1]);
        // Fill bytes of 0xFF before a marker are stepped over.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // C4, C8 and CC share the range but are not frames. A frame holds the height at +5, the
        // width at +7 and the component count at +9.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 10 > h.size())
                return 0;
            // Eight bytes for each sample: far above what any coder writes.
            return Accepted(BE16(h, i + 7), BE16(h, i + 5)) * std::max<uint8_t>(1, static_cast<uint8_t>(h[i + 9])) * 8;
        }
        i += 2 + BE16(h, i + 2);
    }
    // With no frame in the head, the result is 0, so only the fixed extra allowance is read.
    return 0;
}

} // namespace

size_t PictureFileBound(PictureKind kind, std::string_view head)
{
    unsigned long long pixels = 0;
    switch (kind) {
    case PictureKind::Bmp: pixels = BmpBytes(head); break;
    case PictureKind::Png: pixels = PngBytes(head); break;
    case PictureKind::Gif: pixels = GifBytes(head); break;
    case PictureKind::Jpeg: pixels = JpegBytes(head); break;
    }
    // An unrecognised head still permits kPictureExtraBytes, and no bound exceeds
    // kMaxPictureFileBytes.
    return static_cast<size_t>(std::min<unsigned long long>(pixels + kPictureExtraBytes, kMaxPictureFileBytes));
}

std::string ReadPictureFileBytes(const std::string& winPath, PictureKind kind)
{
    std::string head = ReadFileStart(winPath, kPictureHeadBytes);
    const size_t bound = PictureFileBound(kind, head);
    // A head shorter than asked is the whole file, already read, so it is only measured against
    // the bound.
    if (head.size() < kPictureHeadBytes) {
        if (head.size() > bound)
            throw EInOutError(FileTooLargeText(winPath, bound));
        return head;
    }
    return ReadFileBytes(winPath, bound);
}

std::string PictureMemoryText(const std::string& winPath)
{
    return FileErrorText("Cannot read file", winPath, ENOMEM);
}

namespace {
thread_local long long wholePictureLimit = kMaxPicturePixels;
} // namespace

// A nested limit can only lower the one in force. The destructor restores the previous value, so
// limits undo in the reverse order of their creation.
WholePictureLimit::WholePictureLimit(long long max) : previous_(wholePictureLimit)
{
    wholePictureLimit = std::min(max, previous_);
}

WholePictureLimit::~WholePictureLimit() { wholePictureLimit = previous_; }

long long WholePicturePixels() { return wholePictureLimit; }

// The text names the limit in force on the current thread.
std::string PictureTooLargeText(long long w, long long h)
{
    return "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
           std::to_string(wholePictureLimit) + ")";
}
