// GIF files through giflib.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/PictureCodec.h"
#include "platform/PictureFiles.h"
#include "platform/Pictures.h"
#include "platform/SysUtils.h"

namespace {

// Carries the byte source or sink that the giflib callbacks reach through the handle's UserData. A
// reader sets in and advances pos; a writer sets out.
struct GifIo {
    const std::string* in = nullptr;
    size_t pos = 0;
    std::string* out = nullptr;
};

// Copies up to n bytes from pos and advances pos, so pos never passes the end. Near the end it
// returns fewer bytes than asked, and 0 once every byte is taken.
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

// Appending can throw on allocation. The exception is caught here so it never crosses giflib, and
// the 0 returned in its place tells giflib the write fell short.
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

// Turns a giflib error code into EInvalidGraphic, with a fallback text when giflib has none for
// the code.
[[noreturn]] void GifInvalid(int code)
{
    const char* text = GifErrorString(code);
    throw EInvalidGraphic(std::string("GIF image is not valid: ") + (text ? text : "unknown error"));
}

// Closes the decoder on every exit, including the throws from GifInvalid in the middle of a read.
struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
};

// Owns both the encoder and the colour map handed to it, and releases each on every exit, the
// throws included.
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

void TGIFImage::LoadFromBytes(const std::string& bytes)
{
    GifIo io;
    io.in = &bytes;
    GifReader r;
    int err = 0;
    r.gif = DGifOpen(&io, GifReadBytes, &err);
    if (!r.gif)
        GifInvalid(err);

    // Reads records until the first image. Extensions are read through to their last sub-block and
    // dropped, other records are skipped, and a terminator before any image is an error. Only that
    // first image is decoded; the rest of the file is never read.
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
        // Besides the fixed bound, the picture must fit the whole-picture limit in force on this
        // thread.
        if (static_cast<long long>(w) * static_cast<long long>(h) > WholePicturePixels())
            throw EInvalidGraphic("GIF image is not valid: " + PictureTooLargeText(d.Width, d.Height));

        // Rows arrive in the file's order (interlaced or not).
        std::vector<GifPixelType> index;
        if (w > 0) {
            for (size_t y = 0; y < h; ++y) {
                // The buffer grows one row at a time, so a header claiming a huge image costs
                // memory only for the rows the data really delivers.
                index.resize((y + 1) * w);
                if (DGifGetLine(r.gif, index.data() + y * w, static_cast<int>(w)) != GIF_OK)
                    GifInvalid(r.gif->Error);
            }
        }
        // order[k] is the picture row of the k-th stored row. For an interlaced image of 10 rows
        // the four passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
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

        // The image's own map takes precedence over the global one. Without either map, index i
        // becomes the grey i, and an index past the map's colours becomes black.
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
    // GIF stores width and height in 16 bits.
    if (width_ > 0xFFFF || height_ > 0xFFFF)
        throw EInvalidGraphic("GIF image cannot be written: larger than 65535 pixels");
    const size_t n = pixels_.size();

    // The picture's own colours when there are few, else a colour cube.
    std::unordered_map<uint32_t, uint8_t> exact;
    std::vector<GifColorType> palette;
    bool cube = false;
    // Collects the distinct colours in order of first appearance, with the fourth byte ignored. A
    // 257th distinct colour abandons the list for the fixed cube.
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
        // 6 levels of red and blue and 7 of green make 252 entries; entry r * 42 + g * 6 + b holds
        // the levels r, g, b.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back({static_cast<GifByteType>(r * 51), static_cast<GifByteType>((g * 255 + 3) / 6),
                                       static_cast<GifByteType>(b * 51)});
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = pixels_[i];
            // Each channel is rounded to its nearest level. For (255, 128, 0), r is 5, g is (768 +
            // 127) / 255 = 3 and b is 0, giving index 228, whose entry is (255, 128, 0).
            const uint32_t r = (((c >> 16) & 0xFF) * 5 + 127) / 255;
            const uint32_t g = (((c >> 8) & 0xFF) * 6 + 127) / 255;
            const uint32_t b = ((c & 0xFF) * 5 + 127) / 255;
            index[i] = static_cast<GifPixelType>(r * 42 + g * 6 + b);
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            index[i] = exact[pixels_[i] & 0xFFFFFF];
    }
    // The colour map needs a power of two entries, at least 2: 5 colours give 8, and an empty
    // picture gives 2. The padding entries are black.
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
    // Writes one logical screen with the map as its global colour table, then one image covering
    // it with no local table and no interlacing.
    if (EGifPutScreenDesc(wr.gif, width_, height_, 8, 0, wr.map) != GIF_OK ||
        EGifPutImageDesc(wr.gif, 0, 0, width_, height_, false, nullptr) != GIF_OK)
        GifInvalid(wr.gif->Error);
    for (int y = 0; y < height_ && width_ > 0; ++y)
        if (EGifPutLine(wr.gif, index.data() + static_cast<size_t>(y) * static_cast<size_t>(width_), width_) != GIF_OK)
            GifInvalid(wr.gif->Error);
    // The handle is taken from the guard first so that its destructor does not close it a second
    // time, and so that a failure in closing is reported here rather than lost.
    GifFileType* gif = wr.gif;
    wr.gif = nullptr;
    if (EGifCloseFile(gif, &err) != GIF_OK)
        GifInvalid(err);
    return out;
}
