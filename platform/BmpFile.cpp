// Windows bitmap files: the class library's own picture format.
#include "platform/BmpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "platform/Graphics.h"
#include "platform/PictureFiles.h"
#include "platform/RawFile.h"
#include "platform/SysUtils.h"

namespace {

// Rows are copied straight between TColor32 arrays and the file's B, G, R, X.
static_assert(std::endian::native == std::endian::little);

// Reads and writes Windows bitmap files as 32-bit TColor32 pixels. Reader gives bounds-checked
// reads to ParseBmp, which turns the headers and palette into a BmpFormat: size, row order,
// palette, channel masks and where the rows lie. BmpFormat::DecodeRow then turns stored rows into
// pixels, either for the whole picture in TBitmap::LoadFromBytes or a chunk at a time in
// ReadOpenBitmapRows. Writing lays out 24- or 32-bit bottom-up files through BmpLayout and
// BitmapHeaders, and fast paths read that exact 32-bit layout back in one read. A one-bit "ink"
// format packs glyph pictures into bits and can report the box around the ink without decoding
// pixels.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Every parse error passes through here, so messages share one prefix; LoadFromFile and
// ReadOpenBitmapRows later add the path to them.
[[noreturn]] void Invalid(const std::string& why)
{
    throw EInvalidGraphic("Bitmap image is not valid: " + why);
}

// Bounds-checked little-endian reads of the file's bytes.
class Reader {
public:
    explicit Reader(const std::string& b) : b_(b) {}
    size_t Size() const { return b_.size(); }
    // Compares n with what is left after pos rather than adding pos + n, so huge values cannot
    // wrap; e.g. size 10, pos 8, n 3 gives 3 <= 2, false.
    bool Has(size_t pos, size_t n) const { return pos <= b_.size() && n <= b_.size() - pos; }
    uint8_t U8(size_t pos) const
    {
        if (!Has(pos, 1))
            Invalid("the file is truncated");
        return static_cast<uint8_t>(b_[pos]);
    }
    // Built from two U8 calls so each byte is bounds-checked; a field that runs past the end
    // throws instead of reading beyond the string.
    uint16_t U16(size_t pos) const { return static_cast<uint16_t>(U8(pos) | (U8(pos + 1) << 8)); }
    uint32_t U32(size_t pos) const
    {
        return static_cast<uint32_t>(U16(pos)) | (static_cast<uint32_t>(U16(pos + 2)) << 16);
    }
    // Reinterprets the unsigned field as two's complement; signed header fields such as height use
    // the sign to give row order.
    int32_t I32(size_t pos) const { return static_cast<int32_t>(U32(pos)); }
    // Unchecked: callers must first check the range, as ParseBmp does for the pixel rows against
    // the file size.
    const uint8_t* Ptr(size_t pos) const { return reinterpret_cast<const uint8_t*>(b_.data()) + pos; }

private:
    // A reference, not a copy: the string must outlive the Reader and any pointer taken from Ptr.
    const std::string& b_;
};

// A colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // shift is the position of the mask's lowest set bit and bits the length of the run of ones
    // from there; e.g. 0x03E0 gives shift 5, bits 5. A zero mask leaves bits 0, which Get reports
    // as absent.
    explicit Channel(uint32_t m) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    // Wide channels keep their top 8 bits; narrow ones are scaled with rounding, e.g. a 5-bit
    // value 31 gives (31*255+15)/31 = 255 and 16 gives 132. A channel with no mask returns absent,
    // which callers set to 255 for alpha so such pixels are opaque.
    uint32_t Get(uint32_t v, uint32_t absent) const
    {
        if (!bits)
            return absent;
        const uint32_t x = (v & mask) >> shift;
        const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        if (bits >= 8)
            return x >> (bits - 8);
        return (x * 255 + max / 2) / max;
    }
};

// Overwrites bytes already in the string; s must already be at least pos + 2 long.
void PutLE16(std::string& s, size_t pos, uint16_t v)
{
    s[pos] = static_cast<char>(v & 0xFF);
    s[pos + 1] = static_cast<char>(v >> 8);
}

void PutLE32(std::string& s, size_t pos, uint32_t v)
{
    PutLE16(s, pos, static_cast<uint16_t>(v & 0xFFFF));
    PutLE16(s, pos + 2, static_cast<uint16_t>(v >> 16));
}

} // namespace

namespace {

// What the headers of a bitmap file say, and how one of its rows becomes
// 32-bit pixels.
struct BmpFormat {
    long long width = 0;
    long long height = 0;
    bool topDown = false;
    uint32_t bitCount = 0;
    // Set for 32-bit rows whose bytes already lie as TColor32 expects (B, G, R, then alpha), so a
    // row is copied without decoding.
    bool rawWithFourth = false;
    // Palette indexed by pixel value, holding 1 << bitCount entries; entries the file does not
    // list stay opaque black.
    std::vector<TColor32> colors;
    Channel red{0}, green{0}, blue{0}, alpha{0};
    // Length of one stored row, padded up to a multiple of four bytes.
    size_t rowBytes = 0;
    size_t dataSize = 0;
    // File offset of the first stored row.
    size_t dataPos = 0;

    // src must hold one stored row (rowBytes bytes) and dst width pixels; palette indices cannot
    // exceed the table because the mask limits them to 2^bitCount - 1.
    void DecodeRow(const uint8_t* src, TColor32* dst) const
    {
        const size_t w = static_cast<size_t>(width);
        switch (bitCount) {
        case 1:
        case 4:
        case 8: {
            const unsigned perByte = 8 / bitCount;
            const unsigned mask = (1u << bitCount) - 1;
            for (size_t x = 0; x < w; ++x) {
                // Earlier pixels sit in the higher bits of a byte: at 4 bits, even x gives shift 4
                // and odd x shift 0; at 1 bit, x % 8 == 0 gives shift 7.
                const unsigned shift = 8 - bitCount * (1 + static_cast<unsigned>(x % perByte));
                dst[x] = colors[(src[x / perByte] >> shift) & mask];
            }
            break;
        }
        case 16:
            for (size_t x = 0; x < w; ++x) {
                // Each 16-bit pixel is stored low byte first.
                const uint32_t v = static_cast<uint32_t>(src[2 * x]) | (static_cast<uint32_t>(src[2 * x + 1]) << 8);
                dst[x] = (alpha.Get(v, 255) << 24) | (red.Get(v, 0) << 16) | (green.Get(v, 0) << 8) | blue.Get(v, 0);
            }
            break;
        case 24:
            // Stored as B, G, R; each pixel is made opaque.
            for (size_t x = 0; x < w; ++x)
                dst[x] = 0xFF000000u | (static_cast<uint32_t>(src[3 * x + 2]) << 16) |
                         (static_cast<uint32_t>(src[3 * x + 1]) << 8) | src[3 * x];
            break;
        case 32:
            if (rawWithFourth) {
                // Relies on the little-endian assertion above; the fourth byte becomes alpha
                // unchanged.
                std::memcpy(dst, src, w * 4);
            } else {
                for (size_t x = 0; x < w; ++x) {
                    uint32_t v;
                    std::memcpy(&v, src + 4 * x, 4);
                    dst[x] = (alpha.Get(v, 255) << 24) | (red.Get(v, 0) << 16) | (green.Get(v, 0) << 8) |
                             blue.Get(v, 0);
                }
            }
            break;
        }
    }
};

// The headers and the palette, read from the file's first bytes (R); the
// rows must lie within the file's FileSize bytes.
BmpFormat ParseBmp(const Reader& r, size_t fileSize)
{
    // 18 bytes cover the 14-byte file header and the info header's size field, which picks the
    // layout.
    if (!r.Has(0, 18) || r.U8(0) != 'B' || r.U8(1) != 'M')
        Invalid("no bitmap file header");
    const uint32_t offBits = r.U32(10);
    const uint32_t headerSize = r.U32(14);
    // The info header begins right after the 14-byte file header.
    const size_t info = 14;

    BmpFormat f;
    long long width = 0;
    long long height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t colorsUsed = 0;
    size_t paletteEntry = 4;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t afterHeader = 0;

    // The 12-byte header keeps width as unsigned 16 bits and height as signed 16 bits; each U16
    // read is still bounds-checked.
    if (headerSize == 12) {
        // The old OS/2 header: 16-bit sizes, three-byte palette entries.
        width = r.U16(info + 4);
        height = static_cast<int16_t>(r.U16(info + 6));
        bitCount = r.U16(info + 10);
        paletteEntry = 3;
        afterHeader = info + 12;
    } else if (headerSize >= 40 && headerSize <= 1024) {
        // The whole info header must be present; larger headers keep the same leading fields at
        // the same offsets, so one path reads them all.
        if (!r.Has(info, headerSize))
            Invalid("the file is truncated");
        width = r.I32(info + 4);
        height = r.I32(info + 8);
        bitCount = r.U16(info + 14);
        compression = r.U32(info + 16);
        colorsUsed = r.U32(info + 32);
        afterHeader = info + headerSize;
        if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
            // Headers of 52 bytes or more hold the red, green and blue masks themselves, and those
            // of 56 or more also hold alpha.
            if (headerSize >= 52) {
                for (int i = 0; i < 3; ++i)
                    masks[i] = r.U32(info + 40 + 4 * static_cast<size_t>(i));
                if (headerSize >= 56)
                    masks[3] = r.U32(info + 52);
            } else {
                // The masks follow a plain info header.
                const int n = compression == kBiAlphaBitfields ? 4 : 3;
                for (int i = 0; i < n; ++i)
                    masks[i] = r.U32(afterHeader + 4 * static_cast<size_t>(i));
                afterHeader += 4 * static_cast<size_t>(n);
            }
        }
    } else {
        // Any other size gives an unknown layout, so nothing after it can be located.
        Invalid("unknown header size " + std::to_string(headerSize));
    }

    // A negative height marks top-down rows; from here on height is positive.
    f.topDown = height < 0;
    if (f.topDown)
        height = -height;
    if (width < 0)
        Invalid("negative width");
    CheckPictureSize(width, height, "Bitmap");

    const bool palette = bitCount == 1 || bitCount == 4 || bitCount == 8;
    if (!palette && bitCount != 16 && bitCount != 24 && bitCount != 32)
        Invalid("unsupported " + std::to_string(bitCount) + " bits per pixel");
    const bool fields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    // Only uncompressed data is read, plus bit-field masks for 16 and 32 bits; any other
    // compression code is rejected here.
    if (compression != kBiRgb && !(fields && (bitCount == 16 || bitCount == 32)))
        Invalid("unsupported compression " + std::to_string(compression));

    // Palette
    if (palette) {
        const uint32_t maxColors = 1u << bitCount;
        // Zero or an oversized count means a full table; e.g. an 8-bit file listing 16 colours
        // reads 16 entries and the other 240 stay opaque black.
        const uint32_t n = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        f.colors.assign(maxColors, 0xFF000000);
        for (uint32_t i = 0; i < n; ++i) {
            // Entries are stored B, G, R; the fourth byte of a four-byte entry is skipped and
            // every colour is opaque.
            const size_t p = afterHeader + i * paletteEntry;
            if (!r.Has(p, 3))
                Invalid("the palette is truncated");
            f.colors[i] = 0xFF000000u | (static_cast<uint32_t>(r.U8(p + 2)) << 16) |
                          (static_cast<uint32_t>(r.U8(p + 1)) << 8) | r.U8(p);
        }
        // Moves past the palette, so afterHeader is where rows start in a file whose data offset
        // is zero.
        afterHeader += n * paletteEntry;
    }

    // Pixel rows, each padded to four bytes.
    f.rowBytes = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    // E.g. width 3 at 24 bits: (72 + 31) / 32 * 4 = 12 bytes per row, 3 of them padding.
    f.dataSize = f.rowBytes * static_cast<size_t>(height);
    f.dataPos = offBits != 0 ? offBits : afterHeader;
    // Written as a comparison against what remains, so dataPos + dataSize is never formed and
    // cannot wrap.
    if (f.dataPos > fileSize || f.dataSize > fileSize - f.dataPos)
        Invalid("the pixel data is truncated");

    // 16-bit data without masks is five bits each of red, green and blue.
    if (!fields && bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    // Plain 32-bit data, or masks in the standard B, G, R, A byte order, can be copied raw.
    f.rawWithFourth = bitCount == 32 &&
                      (!fields || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                                   (masks[3] == 0 || masks[3] == 0xFF000000u)));
    f.red = Channel(masks[0]);
    f.green = Channel(masks[1]);
    f.blue = Channel(masks[2]);
    f.alpha = Channel(masks[3]);
    f.width = width;
    f.height = height;
    f.bitCount = bitCount;
    return f;
}

} // namespace

void TBitmap::LoadFromBytes(const std::string& bytes)
{
    const Reader r(bytes);
    const BmpFormat f = ParseBmp(r, bytes.size());
    const size_t w = static_cast<size_t>(f.width);
    // With no columns the vector stays empty and no row pointer into the data is taken.
    const size_t h = w == 0 ? 0 : static_cast<size_t>(f.height);   // no rows to read without columns
    std::vector<TColor32> px(w * h);
    for (size_t row = 0; row < h; ++row)
        f.DecodeRow(r.Ptr(f.dataPos + row * f.rowBytes), px.data() + (f.topDown ? row : h - 1 - row) * w);

    // Every source other than 32 bits is kept as 24 bpp, so a later save writes no alpha channel.
    bpp_ = f.bitCount == 32 ? 32 : 24;
    SetPixels(static_cast<int>(f.width), static_cast<int>(f.height), std::move(px));
}

namespace {

// Both headers of an uncompressed bitmap of bottom-up rows (DataSize bytes)
// that begin at Offset, zeroes up to there.
std::string BitmapHeaders(size_t w, size_t h, int bpp, size_t offset, size_t dataSize)
{
    // Starting from offset zero bytes leaves the fields not written here, such as resolution and
    // colour counts, zero; offset must be at least 54 since fields reach byte 53.
    std::string out(offset, '\0');
    out[0] = 'B';
    out[1] = 'M';
    PutLE32(out, 2, static_cast<uint32_t>(offset + dataSize));
    PutLE32(out, 10, static_cast<uint32_t>(offset));
    PutLE32(out, 14, 40);
    PutLE32(out, 18, static_cast<uint32_t>(w));
    PutLE32(out, 22, static_cast<uint32_t>(h));   // positive: bottom-up rows
    // One colour plane.
    PutLE16(out, 26, 1);
    PutLE16(out, 28, static_cast<uint16_t>(bpp));
    PutLE32(out, 30, kBiRgb);
    PutLE32(out, 34, static_cast<uint32_t>(dataSize));
    return out;
}

// The file layout the bitmap writes: both headers, then rows bottom-up.
struct BmpLayout {
    bool full;   // 32 bits per pixel, else 24
    size_t w, h, rowBytes, dataSize;
    static constexpr size_t kHeaders = 14 + 40;

    // E.g. width 3 at 24 bits gives 12-byte rows; at 32 bits rows are w * 4 with no padding.
    BmpLayout(int width, int height, int bpp)
        : full(bpp == 32), w(static_cast<size_t>(width)), h(static_cast<size_t>(height)),
          rowBytes(((w * (full ? 32 : 24) + 31) / 32) * 4), dataSize(rowBytes * h)
    {
        // The file size field is 32 bits, so a larger file is refused before any write.
        if (kHeaders + dataSize > 0xFFFFFFFFu)
            throw EInvalidGraphic("Bitmap image is too large to save");
    }

    std::string Headers() const { return BitmapHeaders(w, h, full ? 32 : 24, kHeaders, dataSize); }

    // File row `row` (0 = the picture's bottom row) into dst, padding zeroed.
    void PutRow(const TColor32* px, size_t row, char* dst) const
    {
        // Row 0 of the file is the picture's bottom row, so it comes from picture row h - 1 - row.
        const TColor32* src = px + (h - 1 - row) * w;
        if (full) {
            // Copies alpha too; a 32-bit row has no padding to clear.
            std::memcpy(dst, src, w * 4);
            return;
        }
        // 24-bit output keeps B, G, R and drops alpha.
        for (size_t x = 0; x < w; ++x) {
            dst[3 * x] = static_cast<char>(src[x] & 0xFF);
            dst[3 * x + 1] = static_cast<char>((src[x] >> 8) & 0xFF);
            dst[3 * x + 2] = static_cast<char>((src[x] >> 16) & 0xFF);
        }
        std::memset(dst + 3 * w, 0, rowBytes - 3 * w);
    }
};

// Native-order read, correct because of the little-endian assertion at the top.
uint32_t LE32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A regular file opened for reading without waiting (a regular file's
// reads ignore the flag); -1 for anything else, which the general reader
// then reports.
int OpenPlainBitmap(const std::string& winPath, struct stat& st)
{
    // An empty native path is treated as a failed open.
    const std::string native = NativePath(winPath);
    const int fd = native.empty() ? -1 : ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Anything that is not a regular file is closed and reported as -1 too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Only the layout this program writes passes: 54-byte data offset, 40-byte info header, 32 bits,
// uncompressed, positive height. The rows stay in file (bottom-up) order; false sends the caller
// to the general reader.
bool ReadPlainBitmapFile(const std::string& winPath, int& width, int& height, std::vector<TColor32>& pixels)
{
    struct stat st {};
    const int fd = OpenPlainBitmap(winPath, st);
    if (fd < 0)
        return false;
    bool ok = false;
    unsigned char h[BmpLayout::kHeaders];
    iovec head{h, sizeof h};
    // Bytes 28 and 29 hold the bit count.
    if (ReadParts(fd, &head, 1) && h[0] == 'B' && h[1] == 'M' &&
        LE32(h + 10) == BmpLayout::kHeaders && LE32(h + 14) == 40 && (h[28] | (h[29] << 8)) == 32 &&
        LE32(h + 30) == kBiRgb) {
        // Sign-extended, so a negative (top-down) height fails ht > 0 below.
        const long long w = static_cast<int32_t>(LE32(h + 18));
        const long long ht = static_cast<int32_t>(LE32(h + 22));
        const long long dataSize = w * ht * 4;
        // The file may be longer than headers plus rows, but not shorter.
        if (w > 0 && ht > 0 && w <= kMaxPicturePixels && ht <= kMaxPicturePixels && w * ht <= kMaxPicturePixels &&
            st.st_size >= static_cast<off_t>(BmpLayout::kHeaders + dataSize)) {
            const size_t n = static_cast<size_t>(w) * static_cast<size_t>(ht);
            // The rows lie in the file as they lie in memory: one read. A
            // buffer of another size is only replaced once the read is done.
            std::vector<TColor32> fresh;
            // When pixels already has the right size the read goes straight into it; otherwise a
            // failed read leaves the caller's vector as it was.
            if (pixels.size() != n)
                fresh.resize(n);
            std::vector<TColor32>& into = pixels.size() == n ? pixels : fresh;
            iovec body{into.data(), n * 4};
            if (ReadParts(fd, &body, 1)) {
                if (&into == &fresh)
                    pixels.swap(fresh);
                // width and height change only on success.
                width = static_cast<int>(w);
                height = static_cast<int>(ht);
                ok = true;
            }
        }
    }
    ::close(fd);
    return ok;
}

// Headers and rows go in one two-part read straight into pixels, which must hold width * height
// entries; since the header is checked only after both parts are read, false does not mean pixels
// was left untouched.
bool ReadPlainBitmapFileOfSize(const std::string& winPath, int width, int height, TColor32* pixels)
{
    if (width <= 0 || height <= 0)
        return false;
    struct stat st {};
    const int fd = OpenPlainBitmap(winPath, st);
    if (fd < 0)
        return false;
    const size_t dataSize = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    unsigned char h[BmpLayout::kHeaders];
    iovec parts[2] = {{h, sizeof h}, {pixels, dataSize}};
    const bool ok = ReadParts(fd, parts, 2) && h[0] == 'B' && h[1] == 'M' && LE32(h + 10) == BmpLayout::kHeaders &&
                    LE32(h + 14) == 40 && static_cast<int32_t>(LE32(h + 18)) == width &&
                    static_cast<int32_t>(LE32(h + 22)) == height && (h[28] | (h[29] << 8)) == 32 &&
                    LE32(h + 30) == kBiRgb;
    ::close(fd);
    return ok;
}

// The resize zero-fills the rows, so padding bytes need no separate clearing; pixels_ must hold
// width_ * height_ entries.
std::string TBitmap::SaveToBytes() const
{
    const BmpLayout l(width_, height_, bpp_);
    std::string out = l.Headers();
    out.resize(BmpLayout::kHeaders + l.dataSize);
    // Zero width skips every row, so no pointer into an empty pixel array is formed.
    for (size_t row = 0; l.w > 0 && row < l.h; ++row)
        l.PutRow(pixels_.data(), row, out.data() + BmpLayout::kHeaders + row * l.rowBytes);
    return out;
}

// Writes straight from the pixel rows (32 bits) or through a small buffer
// (24 bits), in few system calls: the glyph stage saves thousands of
// pictures, and a whole-file copy per picture costs as much as the write.
void SaveBitmapFile(const std::string& winPath, int width, int height, int bpp, const TColor32* pixels)
{
    const BmpLayout l(width, height, bpp);
    std::string headers = l.Headers();
    // Zero width means there are no rows to write, only headers.
    const size_t rows = l.w > 0 ? l.h : 0;
    WriteNewFile(winPath, [&](int fd) {
        bool ok = true;
        // 32-bit rows are written from the caller's pixels, bottom row first, each as one part
        // after the headers; parts are flushed whenever kMaxIoParts are gathered.
        if (l.full) {
            std::vector<iovec> parts;
            parts.reserve(std::min<size_t>(rows + 1, kMaxIoParts));
            parts.push_back({headers.data(), headers.size()});
            for (size_t row = 0; ok && row < rows; ++row) {
                // iovec takes a non-const pointer; the pixels are only written out, not changed.
                parts.push_back({const_cast<TColor32*>(pixels + (l.h - 1 - row) * l.w), l.rowBytes});
                if (parts.size() == kMaxIoParts) {
                    ok = WriteParts(fd, parts.data(), parts.size());
                    parts.clear();
                }
            }
            return ok && WriteParts(fd, parts.data(), parts.size());
        }
        // At least 64 KiB and at least headers plus one row, so the first row always fits after
        // the headers.
        std::vector<char> chunk(std::max<size_t>(65536, headers.size() + l.rowBytes));
        std::memcpy(chunk.data(), headers.data(), headers.size());
        size_t used = headers.size();
        for (size_t row = 0; ok && row < rows; ++row) {
            // Flushes before a row would overflow the chunk; after a failed write ok stops the
            // loop.
            if (used + l.rowBytes > chunk.size()) {
                ok = WriteAllBytes(fd, chunk.data(), used);
                used = 0;
            }
            l.PutRow(pixels, row, chunk.data() + used);
            used += l.rowBytes;
        }
        return ok && WriteAllBytes(fd, chunk.data(), used);
    });
}

// The rows are already bottom-up 32-bit rows as the file stores them, so headers and one block of
// width * height pixels are written.
void SaveBitmapFileRows(const std::string& winPath, int width, int height, const TColor32* fileOrderPixels)
{
    const BmpLayout l(width, height, 32);
    std::string headers = l.Headers();
    WriteNewFile(winPath, [&](int fd) {
        iovec parts[2] = {{headers.data(), headers.size()},
                          {const_cast<TColor32*>(fileOrderPixels), l.w > 0 ? l.dataSize : 0}};
        return WriteParts(fd, parts, 2);
    });
}

void TBitmap::SaveToFile(const std::string& winPath) const { SaveBitmapFile(winPath, width_, height_, bpp_, pixels_.data()); }

// The fast path gives rows in file order, bottom-up, so FlipRows puts them top-down before
// SetPixels.
void TBitmap::LoadFromFile(const std::string& winPath)
{
    int w = 0, h = 0;
    std::vector<TColor32> rows;
    if (ReadPlainBitmapFile(winPath, w, h, rows)) {
        std::vector<TColor32> px(rows.size());
        FlipRows(rows.data(), px.data(), static_cast<size_t>(w), static_cast<size_t>(h));
        bpp_ = 32;
        SetPixels(w, h, std::move(px));
        return;
    }
    // Any other file goes through the general reader and the full parser; decode errors get the
    // path added.
    const std::string bytes = ReadPictureFileBytes(winPath, PictureKind::Bmp);
    try {
        DecodePictureFile(winPath, [&] { LoadFromBytes(bytes); });
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(e.Message() + " (" + DisplayPath(winPath) + ")");
    }
}

namespace {

// A bitmap's file opened for reading, or the general reader's error that
// names what is wrong: missing, no file, no access.
struct OpenedBitmap {
    struct stat st {};
    int fd = -1;
    // On failure ReadFileStart is called for its more specific error; if it returns, an EINVAL
    // open error is thrown.
    explicit OpenedBitmap(const std::string& winPath)
    {
        fd = OpenPlainBitmap(winPath, st);
        if (fd < 0) {
            ReadFileStart(winPath, 1);
            throw EFOpenError(FileErrorText("Cannot open file", winPath, EINVAL));
        }
    }
    // fd is always open here, since the constructor throws otherwise; copies are deleted so the
    // descriptor is never closed twice.
    ~OpenedBitmap() { ::close(fd); }
    OpenedBitmap(const OpenedBitmap&) = delete;
    OpenedBitmap& operator=(const OpenedBitmap&) = delete;
};

// The rows of an open bitmap file; every read gives its own offset.
void ReadOpenBitmapRows(int fd, const struct stat& st, const std::string& winPath, int& width, int& height,
                        const std::function<void(int y, const TColor32* row)>& take)
{
    // Every read uses pread with its own offset, so where earlier reads left the file position
    // does not matter.
    const size_t size = static_cast<size_t>(st.st_size);
    // The headers and the largest palette lie within the first few kilobytes.
    std::string head(std::min<size_t>(size, 4096), '\0');
    // Retries on EINTR and stops early at end of file, shortening head to what was read.
    for (size_t got = 0; got < head.size();) {
        const ssize_t r = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw EInOutError(FileErrorText("Cannot read file", winPath, errno));
        if (r == 0) {
            head.resize(got);
            break;
        }
        got += static_cast<size_t>(r);
    }
    // A bitmap as the program writes it is read whatever follows its rows;
    // any other file within the bound its header sets (as TBitmap reads them).
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    // The same test as ReadPlainBitmapFile: such a file is read whatever its size.
    const bool plain = head.size() >= BmpLayout::kHeaders && h[0] == 'B' && h[1] == 'M' &&
                       LE32(h + 10) == BmpLayout::kHeaders && LE32(h + 14) == 40 && (h[28] | (h[29] << 8)) == 32 &&
                       LE32(h + 30) == kBiRgb && [&] {
                           const long long w = static_cast<int32_t>(LE32(h + 18));
                           const long long ht = static_cast<int32_t>(LE32(h + 22));
                           return w > 0 && ht > 0 && w <= kMaxPicturePixels && ht <= kMaxPicturePixels &&
                                  w * ht <= kMaxPicturePixels &&
                                  size >= static_cast<size_t>(BmpLayout::kHeaders + w * ht * 4);
                       }();
    if (!plain) {
        // Other files must stay within the bound that PictureFileBound gives for this head.
        const size_t bound = PictureFileBound(PictureKind::Bmp, head);
        if (size > bound)
            throw EInOutError(FileTooLargeText(winPath, bound));
    }
    BmpFormat f;
    try {
        // Only head is parsed, so headers and palette must lie within its first 4096 bytes or the
        // parse reports truncation; pixel bounds are checked against the whole file size.
        f = ParseBmp(Reader(head), size);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(e.Message() + " (" + DisplayPath(winPath) + ")");
    }
    width = static_cast<int>(f.width);
    height = static_cast<int>(f.height);
    // An empty picture gives its size but never calls take.
    if (f.width == 0 || f.height == 0)
        return;

    // Rows a megabyte at a time, never the whole picture: each buffer stays
    // with the thread for the next picture.
    constexpr size_t kChunkBytes = size_t{1} << 20;
    // E.g. 4000-byte rows give 262 rows per chunk; a row wider than a megabyte is read alone.
    const size_t rowsPerChunk = std::max<size_t>(1, kChunkBytes / f.rowBytes);
    // thread_local buffers are reused by the next call on this thread.
    thread_local std::vector<TColor32> chunk, decoded;
    try {
        // Sized in TColor32 units, rounded up to hold all the chunk's bytes.
        chunk.resize((rowsPerChunk * f.rowBytes + 3) / 4);
        if (!f.rawWithFourth)
            decoded.resize(static_cast<size_t>(f.width));
    } catch (const std::bad_alloc&) {
        throw EInOutError(PictureMemoryText(winPath));
    }
    const size_t rows = static_cast<size_t>(f.height);
    for (size_t first = 0; first < rows; first += rowsPerChunk) {
        const size_t n = std::min(rowsPerChunk, rows - first);
        const size_t bytes = n * f.rowBytes;
        auto* dst = reinterpret_cast<char*>(chunk.data());
        size_t got = 0;
        while (got < bytes) {
            // Offset of row first + got bytes into the stored rows.
            const ssize_t r = ::pread(fd, dst + got, bytes - got, static_cast<off_t>(f.dataPos + first * f.rowBytes + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                throw EInOutError(FileErrorText("Cannot read file", winPath, errno));
            // End of file before the rows are complete is reported as truncated data.
            if (r == 0)
                throw EInvalidGraphic("Bitmap image is not valid: the pixel data is truncated (" + DisplayPath(winPath) + ")");
            got += static_cast<size_t>(r);
        }
        for (size_t i = 0; i < n; ++i) {
            const auto* src = reinterpret_cast<const uint8_t*>(dst + i * f.rowBytes);
            const size_t row = first + i;
            // y counts from the picture's top, so bottom-up files deliver y from height - 1 down
            // to 0.
            const int y = static_cast<int>(f.topDown ? row : rows - 1 - row);
            if (f.rawWithFourth) {
                // The row points into the chunk buffer, valid only during take; the next chunk
                // overwrites it. rowBytes is a multiple of four, so the pointer stays
                // TColor32-aligned.
                take(y, reinterpret_cast<const TColor32*>(src));
            } else {
                f.DecodeRow(src, decoded.data());
                take(y, decoded.data());
            }
        }
    }
}

} // namespace

// Rows reach take in file order with y giving each one's place in the picture; width and height
// are set before the first row.
void ReadBitmapFileRows(const std::string& winPath, int& width, int& height,
                        const std::function<void(int y, const TColor32* row)>& take)
{
    const OpenedBitmap file(winPath);
    ReadOpenBitmapRows(file.fd, file.st, winPath, width, height, take);
}

namespace {

constexpr size_t kInkHeaders = 14 + 40 + 2 * 4;   // both headers and the two palette entries
constexpr unsigned kInkLevel = 382;                // at most this sum of red, green and blue is ink

// Alpha is ignored; e.g. grey 127,127,127 sums to 381 and is ink, 128,128,128 sums to 384 and is
// not.
inline bool InkPixel(TColor32 c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) <= kInkLevel; }

// Eight pixels as one byte, the leftmost in the high bit; white ground and
// solid black, most of a glyph, are told by one test.
inline uint8_t PackEight(const TColor32* p, int n)
{
    // The shortcut applies only to full groups of eight; a set bit is white ground and a cleared
    // bit ink, matching palette index 1 white and 0 black.
    if (n == 8) {
        TColor32 all = 0xFFFFFFFFu, any = 0;
        for (int i = 0; i < 8; ++i) {
            all &= p[i];
            any |= p[i];
        }
        if ((all & 0x00FFFFFF) == 0x00FFFFFF)
            return 0xFF;
        if ((any & 0x00FFFFFF) == 0)
            return 0x00;
    }
    // Starting from all ones leaves bits past n white; e.g. n = 3 with only the second pixel ink
    // gives 0xFF & ~0x40 = 0xBF.
    uint8_t b = 0xFF;
    for (int i = 0; i < n; ++i)
        if (InkPixel(p[i]))
            b &= static_cast<uint8_t>(~(0x80u >> i));
    return b;
}

} // namespace

// One bit per pixel padded to four bytes, with negative widths as zero; e.g. w = 33 gives 8 bytes.
size_t InkBitmapRowBytes(int w) { return ((static_cast<size_t>(std::max(w, 0)) + 31) / 32) * 4; }

void PackInkBits(const TBitmap32& picture, std::vector<uint8_t>& fileOrderRows)
{
    const int w = picture.Width(), h = picture.Height();
    const size_t rowBytes = InkBitmapRowBytes(w);
    // Filled with 0xFF so bytes past the last pixel byte in each row stay white.
    fileOrderRows.assign(rowBytes * static_cast<size_t>(std::max(h, 0)), 0xFF);
    for (int row = 0; row < h; ++row) {
        // File rows run bottom-up, so file row 0 takes the picture's last scan line.
        const TColor32* src = picture.ScanLine(h - 1 - row);
        uint8_t* dst = fileOrderRows.data() + static_cast<size_t>(row) * rowBytes;
        // The last group holds only w - x pixels when w is not a multiple of eight.
        for (int x = 0; x < w; x += 8)
            dst[x / 8] = PackEight(src + x, std::min(8, w - x));
    }
}

// fileOrderRows must hold rowBytes * height bytes laid out as PackInkBits builds them.
void SaveInkBitmapFile(const std::string& winPath, int w, int h, const uint8_t* fileOrderRows)
{
    const size_t rowBytes = InkBitmapRowBytes(w);
    const size_t dataSize = rowBytes * static_cast<size_t>(std::max(h, 0));
    if (kInkHeaders + dataSize > 0xFFFFFFFFu)
        throw EInvalidGraphic("Bitmap image is too large to save");
    // 1 bit per pixel, with the data after the two palette entries at kInkHeaders.
    std::string head =
        BitmapHeaders(static_cast<size_t>(w), static_cast<size_t>(std::max(h, 0)), 1, kInkHeaders, dataSize);
    PutLE32(head, 38, 2835);   // 72 dots per inch, as editors expect a resolution
    PutLE32(head, 42, 2835);
    // The colour counts, used and important, are both two.
    PutLE32(head, 46, 2);
    PutLE32(head, 50, 2);
    PutLE32(head, 54, 0x00000000);   // index 0: black
    PutLE32(head, 58, 0x00FFFFFF);   // index 1: white
    WriteNewFile(winPath, [&](int fd) {
        iovec parts[2] = {{head.data(), head.size()}, {const_cast<uint8_t*>(fileOrderRows), dataSize}};
        return WriteParts(fd, parts, 2);
    });
}

namespace {

// The ink box of an open two-colour bitmap file, read from its start; false
// for any other file.
bool ReadOpenInkBitmapBox(int fd, const struct stat& st, int& left, int& top, int& right, int& bottom, bool& ink)
{
    // Reads from the current file position, so the descriptor must not have been read yet; accepts
    // only one plane at one bit, uncompressed, with a 40-byte info header.
    unsigned char h[kInkHeaders];
    iovec head{h, sizeof h};
    if (!ReadParts(fd, &head, 1) || h[0] != 'B' || h[1] != 'M' || LE32(h + 14) != 40 || (h[26] | (h[27] << 8)) != 1 ||
        (h[28] | (h[29] << 8)) != 1 || LE32(h + 30) != kBiRgb)
        return false;
    // The colour count may be zero, meaning a full table, or two.
    const uint32_t used = LE32(h + 46);
    const long long w = static_cast<int32_t>(LE32(h + 18));
    const long long ht = static_cast<int32_t>(LE32(h + 22));
    // Width is clamped before the int conversion because it has not been range-checked yet.
    const size_t rowBytes = InkBitmapRowBytes(static_cast<int>(std::min<long long>(w, kMaxPicturePixels)));
    if (LE32(h + 10) != kInkHeaders || (used != 0 && used != 2) || w <= 0 || ht <= 0 || w > kMaxPicturePixels ||
        ht > kMaxPicturePixels || w * ht > kMaxPicturePixels ||
        st.st_size < static_cast<off_t>(kInkHeaders + rowBytes * static_cast<size_t>(ht)))
        return false;
    // Which bit value is ink: a palette colour other than white.
    const bool ink0 = (LE32(h + 54) & 0x00FFFFFF) != 0x00FFFFFF;
    const bool ink1 = (LE32(h + 58) & 0x00FFFFFF) != 0x00FFFFFF;
    // With index 0 as ink every bit is inverted, so ink bits become 1 in either case.
    const uint8_t flip = ink0 ? 0xFF : 0x00;   // XOR that makes ink bits 1
    // When both entries are alike every pixel is ink (0xFF) or none is (0), whatever the bits.
    const uint8_t keep = ink0 == ink1 ? (ink0 ? 0xFF : 0x00) : 0;
    const bool mixed = ink0 != ink1;

    thread_local std::vector<uint8_t> rows;
    rows.resize(rowBytes * static_cast<size_t>(ht));
    iovec body{rows.data(), rows.size()};
    if (!ReadParts(fd, &body, 1))
        return false;
    const size_t full = static_cast<size_t>(w) / 8;
    const unsigned tailBits = static_cast<unsigned>(w % 8);
    // Keeps the tail byte's top tailBits bits; e.g. w = 13 gives full 1, tailBits 5 and tailMask
    // 0xF8.
    const uint8_t tailMask = static_cast<uint8_t>(0xFF00u >> tailBits);
    ink = false;
    // left starts past the last column and right before the first, so the first ink found sets
    // both; without ink they stay so and ink stays false.
    left = static_cast<int>(w);
    right = -1;
    top = bottom = -1;
    for (long long r = 0; r < ht; ++r) {
        const uint8_t* p = rows.data() + static_cast<size_t>(r) * rowBytes;
        auto inkOf = [&](size_t i) -> uint8_t {
            const uint8_t b = mixed ? static_cast<uint8_t>(p[i] ^ flip) : keep;
            return i < full ? b : static_cast<uint8_t>(b & tailMask);
        };
        // Only bytes holding pixels are scanned, not the row padding.
        const size_t bytes = full + (tailBits ? 1 : 0);
        size_t first = 0;
        while (first < bytes && !inkOf(first))
            ++first;
        if (first == bytes)
            continue;
        size_t last = bytes - 1;
        // Ends because the scan from the left already found a non-zero byte.
        while (!inkOf(last))
            --last;
        // File row r is picture row ht - 1 - r, since rows are stored bottom-up.
        const int y = static_cast<int>(ht - 1 - r);
        if (!ink) {
            ink = true;
            top = bottom = y;
        }
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        // E.g. first = 1 with byte 0x20: two leading zeros give left 8 + 2 = 10.
        left = std::min(left, static_cast<int>(first * 8) + std::countl_zero(inkOf(first)));
        // E.g. last = 1 with byte 0x20: five trailing zeros give right 8 + 7 - 5 = 10.
        right = std::max(right, static_cast<int>(last * 8) + 7 - std::countr_zero(inkOf(last)));
    }
    // True even without ink; then ink is false and the bounds keep their starting values.
    return true;
}

} // namespace

// False for anything that cannot be opened as a regular file or is not a two-colour file of this
// shape; unlike ReadBitmapInkBoxOrRows, it never throws an open error.
bool ReadInkBitmapBox(const std::string& winPath, int& left, int& top, int& right, int& bottom, bool& ink)
{
    struct stat st {};
    const int fd = OpenPlainBitmap(winPath, st);
    if (fd < 0)
        return false;
    const bool read = ReadOpenInkBitmapBox(fd, st, left, top, right, bottom, ink);
    ::close(fd);
    return read;
}

// Tries the ink box first; if it returns false, the rows are read with pread at their own offsets,
// so the position the box read left behind does no harm. True means the box was filled, false that
// the rows went to take.
bool ReadBitmapInkBoxOrRows(const std::string& winPath, int& left, int& top, int& right, int& bottom, bool& ink,
                            int& width, int& height, const std::function<void(int y, const TColor32* row)>& take)
{
    const OpenedBitmap file(winPath);
    if (ReadOpenInkBitmapBox(file.fd, file.st, left, top, right, bottom, ink))
        return true;
    ReadOpenBitmapRows(file.fd, file.st, winPath, width, height, take);
    return false;
}
