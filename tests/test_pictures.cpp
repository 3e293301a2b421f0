// Picture files by extension: the four kinds, the bitmap file's own format,
// the no-overwrite names and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "platform/CodePage.h"
#include "platform/GR32.h"
#include "platform/Pictures.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_pictures.h"

namespace fs = std::filesystem;

namespace {

// Returns bare file names only, so tests can compare the whole set of what saves left in a folder,
// suffixed copies included.
std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

uint32_t LE32(const std::string& b, size_t pos)
{
    // Each byte goes through uint8_t so chars with the high bit set do not sign-extend; the top
    // byte is widened to uint32_t before the shift by 24 so it cannot overflow int.
    return static_cast<uint8_t>(b[pos]) | (static_cast<uint8_t>(b[pos + 1]) << 8) |
           (static_cast<uint8_t>(b[pos + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[pos + 3])) << 24);
}
uint16_t LE16(const std::string& b, size_t pos)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[pos]) | (static_cast<uint8_t>(b[pos + 1]) << 8));
}

// Six colours in blocks, with a fourth byte that varies.
TBitmap32 Sample(int w = 48, int h = 32, int block = 16)
{
    // The fourth bytes run from 0x00 to 0x50, so a round trip shows whether a format keeps or
    // drops that byte.
    static const TColor32 colours[] = {0x00FF0000, 0x1000FF00, 0x200000FF, 0x30FFFFFF, 0x40000000, 0x50808040};
    TBitmap32 b;
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, colours[(x / block + 3 * (y / block)) % 6]);
    return b;
}

int ChannelDiff(TColor32 a, TColor32 b)
{
    int worst = 0;
    // Shifts 0, 8 and 16 take the three colour bytes; the fourth byte is ignored, so lossy formats
    // are judged by colour alone.
    for (int s : {0, 8, 16})
        worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
    return worst;
}

// A bitmap file: values are palette indexes, 0xRRGGBB or the raw 32 bits.
std::string MakeBmp(int bpp, int w, int h, const std::vector<uint32_t>& values, const std::vector<uint32_t>& palette,
                    bool topDown = false, uint32_t headerSize = 40)
{
    auto put16 = [](std::string& s, uint16_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, static_cast<uint16_t>(v >> 16)); };
    // Bits per row are rounded up to a multiple of 32; e.g. 5 pixels at 24 bits is 120 bits, which
    // rounds to 128, so each row takes 16 bytes.
    const size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    std::string info;
    // The info header fields are, in order: header size, width, height, planes, depth, compression
    // 0, image bytes, two resolutions, colours used and important colours.
    put32(info, headerSize);
    put32(info, static_cast<uint32_t>(w));
    // A negative height marks top-down rows; the cast keeps the two's complement bits of -h.
    put32(info, static_cast<uint32_t>(topDown ? -h : h));
    put16(info, 1);
    put16(info, static_cast<uint16_t>(bpp));
    put32(info, 0);
    put32(info, static_cast<uint32_t>(rowBytes * h));
    put32(info, 0), put32(info, 0);
    put32(info, static_cast<uint32_t>(palette.size()));
    put32(info, 0);
    // Zero padding stretches a larger header, such as 124 bytes, so the palette always starts
    // headerSize bytes in.
    info.resize(headerSize, '\0');
    for (uint32_t c : palette)
        put32(info, c);
    std::string data(rowBytes * h, '\0');
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store the picture's last row first, so picture row y goes to file row
        // h-1-y unless topDown is set.
        char* row = data.data() + rowBytes * (topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = values[static_cast<size_t>(y * w + x)];
            if (bpp < 8) {
                const int perByte = 8 / bpp;
                // The leftmost pixel takes the highest bits. At 4 bits, x=0 is shifted by 8-4*1=4
                // and x=1 by 8-4*2=0, both into byte 0.
                row[x / perByte] = static_cast<char>(row[x / perByte] | (v << (8 - bpp * (x % perByte + 1))));
            } else {
                for (int i = 0; i < bpp / 8; ++i)
                    row[x * bpp / 8 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            }
        }
    }
    std::string file = "BM";
    // The file size is the 14-byte file header plus the info header with its palette, plus the
    // pixel data; the value at 302 is where the pixel data starts.
    put32(file, static_cast<uint32_t>(14 + info.size() + data.size()));
    put32(file, 0);
    put32(file, static_cast<uint32_t>(14 + info.size()));
    return file + info + data;
}

// Each test gets a fresh program folder. Saves and loads use backslash names relative to it, and
// Pic gives the native path of the same file under pic for direct checks.
class Pictures : public ::testing::Test {
protected:
    TempProgramFolder app;
    std::string Pic(const std::string& name) const { return app.Native("pic/" + name); }
};

} // namespace

TEST_F(Pictures, EachKindRoundTripsByEitherCaseOfExtension)
{
    const struct {
        const char* name;
        int tolerance;   // 0: exact colours, -1: the fourth byte as well, else away from colour edges
    } cases[] = {{"r.bmp", -1}, {"R.BMP", -1}, {"r.png", 0}, {"R.PNG", 0},
                 {"r.gif", 0},  {"R.GIF", 0},  {"r.jpg", 8}, {"R.JPG", 8}};
    const TBitmap32 src = Sample();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("pic\\") + c.name;
        // The extension alone picks the kind, in either case, as the upper-case names show.
        SaveGraphicFile(name, src);
        ASSERT_TRUE(ExistsNative(Pic(c.name)));
        TBitmap32 back;
        LoadGraphicFile(name, back);
        ASSERT_EQ(back.Width(), src.Width());
        ASSERT_EQ(back.Height(), src.Height());
        long total = 0;
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x) {
                const TColor32 a = src.Pixel(x, y), b = back.Pixel(x, y);
                if (c.tolerance < 0) {
                    // Bitmap files keep all 32 bits, the fourth byte included.
                    ASSERT_EQ(b, a);
                } else if (c.tolerance == 0) {
                    // PNG and GIF keep exact colours but read back with the fourth byte set to
                    // 0xFF.
                    ASSERT_EQ(b, a | 0xFF000000u);
                } else if (x % 16 >= 3 && x % 16 < 13 && y % 16 >= 3 && y % 16 < 13) {
                    ASSERT_LE(ChannelDiff(a, b), c.tolerance) << x << "," << y;
                }
                total += ChannelDiff(a, b);
            }
        // The mean difference over every pixel, edges included, must stay at most 10 per channel.
        EXPECT_LE(total / (src.Width() * src.Height()), 10);
        // Removing the file leaves the pic folder empty for the next case.
        fs::remove(Pic(c.name));
    }
}

TEST_F(Pictures, GifOfManyColoursKeepsThemNear)
{
    TBitmap32 src;
    src.SetSize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            src.SetPixel(x, y, static_cast<TColor32>((x * 4) << 16 | (y * 4) << 8 | ((x + y) * 2)));
    SaveGraphicFile("pic\\many.gif", src);
    TBitmap32 back;
    LoadGraphicFile("pic\\many.gif", back);
    ASSERT_EQ(back.Width(), 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_LE(ChannelDiff(src.Pixel(x, y), back.Pixel(x, y)), 26);
}

TEST_F(Pictures, GlyphPictureIs32BitBottomUpWithFourthByteZero)
{
    TBitmap32 b;
    b.SetSize(256, 256);
    // The background is white with fourth byte 0; the ink count at the end checks that the text
    // drew over it.
    b.Clear(0x00FFFFFF);
    b.Font.Name = U8("宋体");
    b.Font.Size = 150;
    b.Textout(10, 10, "\xD2\xBB");
    b.SetPixel(0, 255, 0x00123456);   // bottom left: the file's first pixel
    SaveGraphicFile("pic\\g.bmp", b);

    const std::string f = ReadNative(Pic("g.bmp"));
    // 54 bytes are the 14-byte file header and the 40-byte info header; 32-bit rows need no
    // padding, so the pixels take 256*256*4 bytes.
    ASSERT_EQ(f.size(), 54u + 256 * 256 * 4);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(LE32(f, 2), f.size());
    EXPECT_EQ(LE32(f, 10), 54u);
    EXPECT_EQ(LE32(f, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(LE32(f, 18)), 256);
    EXPECT_EQ(static_cast<int32_t>(LE32(f, 22)), 256);   // positive: bottom-up
    EXPECT_EQ(LE16(f, 26), 1);
    EXPECT_EQ(LE16(f, 28), 32);
    EXPECT_EQ(LE32(f, 30), 0u);   // uncompressed
    // The first stored pixel is the bottom-left one set above, which shows the rows are stored
    // bottom-up.
    EXPECT_EQ(LE32(f, 54), 0x00123456u);
    int ink = 0;
    for (size_t p = 54; p < f.size(); p += 4) {
        // Every pixel's fourth byte is written as zero.
        ASSERT_EQ(f[p + 3], 0);
        ink += LE32(f, p) != 0x00FFFFFF;
    }
    EXPECT_GT(ink, 100);
}

TEST_F(Pictures, ReadsBitmapFilesOfEveryDepth)
{
    // Eight palette colours and 24 indexes fill an 8 x 3 picture, row by row.
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x102030, 0x405060};
    const std::vector<uint32_t> idx = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0};
    std::vector<uint32_t> bits1(idx.size()), rgb(idx.size());
    for (size_t i = 0; i < idx.size(); ++i) {
        bits1[i] = idx[i] & 1;
        rgb[i] = pal[idx[i]];
    }
    std::vector<uint32_t> raw32(idx.size());
    for (size_t i = 0; i < idx.size(); ++i)
        raw32[i] = pal[idx[i]] | (static_cast<uint32_t>(i) << 24);

    const struct {
        const char* what;
        std::string file;
        const std::vector<uint32_t>& colourIndex;
        const std::vector<uint32_t>& expectRgb;
        // The depth the reader reports: every depth below 32 reads as 24.
        int bpp;
    } cases[] = {
        {"1 bit", MakeBmp(1, 8, 3, bits1, {0x000000, 0xFFFFFF}), bits1, bits1, 24},
        {"4 bits", MakeBmp(4, 8, 3, idx, pal), idx, rgb, 24},
        {"8 bits top-down", MakeBmp(8, 8, 3, idx, pal, true), idx, rgb, 24},
        {"8 bits, large header", MakeBmp(8, 8, 3, idx, pal, false, 124), idx, rgb, 24},
        {"24 bits", MakeBmp(24, 8, 3, rgb, {}), rgb, rgb, 24},
        {"32 bits", MakeBmp(32, 8, 3, raw32, {}), raw32, raw32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteNative(Pic("f.bmp"), c.file);
        TBitmap bmp;
        LoadPictureFile("pic\\f.bmp", bmp);
        ASSERT_EQ(bmp.Width(), 8);
        ASSERT_EQ(bmp.Height(), 3);
        EXPECT_EQ(bmp.BitsPerPixel(), c.bpp);
        TBitmap32 b32;
        b32.Assign(bmp);
        // Values are in row order, so i=10 is pixel (2,1).
        for (int i = 0; i < 24; ++i) {
            uint32_t want = c.expectRgb[static_cast<size_t>(i)];
            if (&c.expectRgb == &bits1)
                want = want ? 0xFFFFFF : 0;
            if (c.bpp != 32)
                want |= 0xFF000000u;   // read with fewer bits: opaque
            ASSERT_EQ(b32.Pixel(i % 8, i / 8), want) << i;
        }
    }
}

TEST_F(Pictures, BitmapsAreWrittenInTheirOwnFormat)
{
    // 24 bits: rows padded to four bytes, the fourth byte not kept; rows
    // wider than the write buffer and more rows than one gathered write.
    const struct {
        int bpp, w, h;
    } cases[] = {{24, 5, 3}, {24, 30000, 2}, {32, 3, 1500}, {32, 7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits, " + std::to_string(c.w) + " x " + std::to_string(c.h));
        TBitmap bmp;
        bmp.SetSize(c.w, c.h);
        bmp.SetBitsPerPixel(c.bpp);
        for (size_t i = 0; i < bmp.Pixels().size(); ++i)
            bmp.Pixels()[i] = static_cast<TColor32>(i * 2654435761u);
        const std::string name = "pic\\w" + std::to_string(c.bpp) + "_" + std::to_string(c.w) + ".bmp";
        SavePictureFile(name, bmp);
        const std::string file = ReadNative(app.Native("pic/w" + std::to_string(c.bpp) + "_" + std::to_string(c.w) + ".bmp"));
        // E.g. 24 bits x 5 x 3: 15 bytes become (15+3)/4*4 = 16, so the file holds 54 + 48 = 102
        // bytes.
        ASSERT_EQ(file.size(), 54 + static_cast<size_t>((c.w * c.bpp / 8 + 3) / 4 * 4) * c.h);
        EXPECT_EQ(LE16(file, 28), c.bpp);
        // SavePictureFile must write exactly the bytes that SaveToBytes gives for the same bitmap.
        EXPECT_EQ(file, bmp.SaveToBytes());
        TBitmap back;
        LoadPictureFile(name, back);
        ASSERT_EQ(back.Width(), c.w);
        for (size_t i = 0; i < bmp.Pixels().size(); ++i)
            ASSERT_EQ(back.Pixels()[i], c.bpp == 32 ? bmp.Pixels()[i] : bmp.Pixels()[i] | 0xFF000000u) << i;
    }
}

TEST_F(Pictures, SavingNeverReplacesAFile)
{
    const TBitmap32 src = Sample();
    // A diverted save takes the base name, an underscore and five lower-case letters.
    const std::regex suffixed("x_[a-z]{5}\\.bmp");
    WriteNative(Pic("x.bmp"), "old");
    SaveGraphicFile("pic\\x.bmp", src);
    SaveGraphicFile("pic\\x.bmp", src);
    // Neither save touched the existing file; each took a new suffixed name, so the folder holds
    // three files.
    EXPECT_EQ(ReadNative(Pic("x.bmp")), "old");
    std::set<std::string> names = FilesIn(app.Native("pic"));
    ASSERT_EQ(names.size(), 3u);
    for (const std::string& n : names) {
        if (n != "x.bmp") {
            EXPECT_TRUE(std::regex_match(n, suffixed)) << n;
        }
    }

    // An upper-case name gets the lower-case extension.
    WriteNative(Pic("X.BMP"), "old");
    // The suffix keeps the upper-case base name X, and the other checks show the existing X.BMP is
    // kept.
    SaveGraphicFile("pic\\X.BMP", src);
    int upper = 0;
    for (const std::string& n : FilesIn(app.Native("pic")))
        upper += std::regex_match(n, std::regex("X_[a-z]{5}\\.bmp"));
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(ReadNative(Pic("X.BMP")), "old");
}

// A link at the picture's name, leading nowhere or to a file elsewhere, is
// never written through: the picture takes the suffixed name beside it.
TEST_F(Pictures, SavingNeverFollowsALink)
{
    const TBitmap32 src = Sample();
    MakeDirNative(app.Native("elsewhere"));
    WriteNative(app.Native("elsewhere/kept.bin"), "kept");
    // For every kind, the link points first at a missing file and then at an existing one outside
    // pic.
    for (const char* ext : {"bmp", "png", "jpg", "gif"}) {
        for (const char* target : {"x.bin", "kept.bin"}) {
            SCOPED_TRACE(std::string(ext) + " -> " + target);
            const std::string link = std::string("uni0043.") + ext;
            fs::create_symlink(app.Native(std::string("elsewhere/") + target), Pic(link));
            SaveGraphicFile("pic\\" + link, src);
            // The link stays a link, no file is created at the missing target, and the existing
            // target keeps its bytes.
            EXPECT_TRUE(fs::is_symlink(Pic(link)));
            EXPECT_FALSE(fs::exists(app.Native("elsewhere/x.bin")));
            EXPECT_EQ(ReadNative(app.Native("elsewhere/kept.bin")), "kept");
            std::set<std::string> names = FilesIn(app.Native("pic"));
            names.erase(link);
            // Apart from the link, exactly one file appears: the picture under a suffixed name,
            // which must load back at the source width.
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(std::regex_match(*names.begin(), std::regex(std::string("uni0043_[a-z]{5}\\.") + ext)));
            TBitmap32 back;
            LoadGraphicFile("pic\\" + *names.begin(), back);
            EXPECT_EQ(back.Width(), src.Width());
            fs::remove(Pic(*names.begin()));
            fs::remove(Pic(link));
        }
    }
}

TEST_F(Pictures, WidthZeroWritesNothingWidthFiveHeightZeroIsSaved)
{
    TBitmap32 empty;
    empty.SetSize(0, 7);
    WriteNative(Pic("x.bmp"), "old");
    // With width zero, nothing is written, not even under a suffixed name beside the existing
    // x.bmp.
    SaveGraphicFile("pic\\x.bmp", empty);
    SaveGraphicFile("pic\\y.bmp", empty);
    EXPECT_EQ(FilesIn(app.Native("pic")), std::set<std::string>{"x.bmp"});

    TBitmap32 flat;
    flat.SetSize(5, 0);
    // Width 5 with height 0 is still saved as a bitmap file and reads back as 5 x 0.
    SaveGraphicFile("pic\\flat.bmp", flat);
    ASSERT_TRUE(ExistsNative(Pic("flat.bmp")));
    TBitmap32 back;
    LoadGraphicFile("pic\\flat.bmp", back);
    EXPECT_EQ(back.Width(), 5);
    EXPECT_EQ(back.Height(), 0);
    for (const char* name : {"pic\\flat.png", "pic\\flat.jpg", "pic\\flat.gif"}) {
        try {
            SaveGraphicFile(name, flat);   // the class may refuse it
        } catch (const EInvalidGraphic&) {
            // refused with the class's own error
        }
    }
}

TEST_F(Pictures, UnknownExtensionsDoNothing)
{
    const TBitmap32 src = Sample();
    // Only the four known extensions are written; .jpeg, .tif, .txt and no extension all write
    // nothing.
    for (const char* name : {"pic\\x.tif", "pic\\a.jpeg", "pic\\a", "pic\\a.txt"})
        SaveGraphicFile(name, src);
    EXPECT_TRUE(FilesIn(app.Native("pic")).empty());

    SaveGraphicFile("pic\\a.jpg", src);
    // Copies of a valid JPEG under unknown names load nothing and leave the bitmap's size and
    // pixels as they were.
    fs::copy_file(Pic("a.jpg"), Pic("a.jpeg"));
    fs::copy_file(Pic("a.jpg"), Pic("a"));
    for (const char* name : {"pic\\a.jpeg", "pic\\a"}) {
        SCOPED_TRACE(name);
        TBitmap bmp;
        bmp.SetSize(3, 2);
        bmp.Pixels()[4] = 0x11223344;
        LoadPictureFile(name, bmp);
        EXPECT_EQ(bmp.Width(), 3);
        EXPECT_EQ(bmp.Pixels()[4], 0x11223344u);
    }

    TBitmap32 dest = Sample();
    LoadGraphicFile("pic\\a.txt", dest);   // no such file, no kind: an empty bitmap
    EXPECT_EQ(dest.Width(), 0);
    EXPECT_EQ(dest.Height(), 0);
}

TEST_F(Pictures, DamagedFilesRaise)
{
    const TBitmap32 src = Sample(40, 40);
    for (const char* ext : {"bmp", "png", "jpg", "gif"}) {
        const std::string good = std::string("pic\\good.") + ext;
        SaveGraphicFile(good, src);
        const std::string bytes = ReadNative(Pic(std::string("good.") + ext));
        std::string corrupt = bytes;
        // Bytes 1 to 11 are overwritten, damaging the header while keeping the length.
        for (size_t i = 1; i < 12 && i < corrupt.size(); ++i)
            corrupt[i] = static_cast<char>(0xA5 ^ i);
        // A file cut in half, one with a damaged header, and an empty one.
        const std::string variants[] = {bytes.substr(0, bytes.size() / 2), corrupt, ""};
        for (const std::string& v : variants) {
            SCOPED_TRACE(std::string(ext) + " of " + std::to_string(v.size()) + " bytes");
            WriteNative(Pic(std::string("bad.") + ext), v);
            TBitmap32 dest = Sample(2, 2);
            EXPECT_THROW(LoadGraphicFile(std::string("pic\\bad.") + ext, dest), EInvalidGraphic);
            // A failed load leaves the destination at its earlier 2 x 2 size.
            EXPECT_EQ(dest.Width(), 2);
        }
        // A missing file raises EFOpenError, not EInvalidGraphic.
        EXPECT_THROW(LoadGraphicFile(std::string("pic\\missing.") + ext, *std::make_unique<TBitmap32>()),
                     EFOpenError);
    }
}

// Files as the program writes them are read by a shortcut; it must give what
// the general reader gives, also with bytes after the rows and when the rows
// go into a buffer an earlier picture left.
TEST_F(Pictures, PlainBitmapFilesReadAsTheGeneralReaderReadsThem)
{
    const TBitmap32 src = Sample(48, 32);
    SaveGraphicFile("pic\\plain.bmp", src);
    const std::string bytes = ReadNative(Pic("plain.bmp"));
    WriteNative(Pic("tail.bmp"), bytes + "tail");
    TBitmap32 fast;
    // plain.bmp comes again after tail.bmp, so the third load goes into rows that earlier loads
    // filled.
    for (const char* name : {"plain.bmp", "tail.bmp", "plain.bmp"}) {
        SCOPED_TRACE(name);
        TBitmap general;
        general.LoadFromBytes(ReadNative(Pic(name)));
        // Clearing to 0 first makes any row the load failed to fill show up as a mismatch.
        fast.Clear(0);
        LoadGraphicFile(std::string("pic\\") + name, fast);
        ASSERT_EQ(fast.Width(), general.Width());
        ASSERT_EQ(fast.Height(), general.Height());
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x) {
                // Each pixel must match both the general reader's row and the source picture.
                ASSERT_EQ(fast.Pixel(x, y), general.ScanLine(y)[x]);
                ASSERT_EQ(fast.Pixel(x, y), src.Pixel(x, y));
            }
    }
}

// A 32-bit bitmap that already holds a picture takes each file's own size
// and rows, whichever reader the file needs; a file that fails to load
// leaves it as it was.
TEST_F(Pictures, LoadingIntoA32BitBitmapReplacesWhatItHeld)
{
    SaveGraphicFile("pic\\small.bmp", Sample(48, 32));
    SaveGraphicFile("pic\\tall.bmp", Sample(20, 70));
    SaveGraphicFile("pic\\turned.bmp", Sample(32, 48));
    TBitmap deep;
    deep.Assign(Sample(30, 10));
    // deep.bmp is written at 24 bits; together with its 30 x 10 size, this sends it through the
    // other reader.
    deep.SetBitsPerPixel(24);
    SavePictureFile("pic\\deep.bmp", deep);
    // The first 2000 bytes of a 48 x 32 file of 54 + 6144 bytes: a cut file.
    WriteNative(Pic("cut.bmp"), ReadNative(Pic("small.bmp")).substr(0, 2000));

    TBitmap32 b;
    b.SetSize(256, 256);
    // b starts larger than any file, with a fill value, so leftover size or pixels would show.
    b.Clear(0x12345678);
    const struct {
        const char* name;
        TBitmap32 expect;
    } cases[] = {{"small.bmp", Sample(48, 32)}, {"tall.bmp", Sample(20, 70)},  {"small.bmp", Sample(48, 32)},
                 {"small.bmp", Sample(48, 32)}, {"turned.bmp", Sample(32, 48)}, {"deep.bmp", Sample(30, 10)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadGraphicFile(std::string("pic\\") + c.name, b);
        ASSERT_EQ(b.Width(), c.expect.Width());
        ASSERT_EQ(b.Height(), c.expect.Height());
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                ASSERT_EQ(b.Pixel(x, y) & 0xFFFFFF, c.expect.Pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
    for (const char* bad : {"cut.bmp", "missing.bmp"}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW(LoadGraphicFile(std::string("pic\\") + bad, b));
        // After each failure, b must still hold deep.bmp, the last picture that loaded, at its 30
        // x 10 size.
        ASSERT_EQ(b.Width(), 30);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                ASSERT_EQ(b.Pixel(x, y) & 0xFFFFFF, Sample(30, 10).Pixel(x, y) & 0xFFFFFF);
    }
}

// A 32-bit bitmap is saved from its own rows; the file is the one its
// copy in a TBitmap gives.
TEST_F(Pictures, BitmapFileOfA32BitBitmapIsTheOneItsCopyWrites)
{
    const TBitmap32 src = Sample(45, 31);
    SaveGraphicFile("pic\\direct.bmp", src);
    TBitmap copy;
    copy.Assign(src);
    SavePictureFile("pic\\copied.bmp", copy);
    // The file saved straight from the 32-bit bitmap must match, byte for byte, the one written
    // from its TBitmap copy.
    EXPECT_EQ(ReadNative(Pic("direct.bmp")), ReadNative(Pic("copied.bmp")));
}

TEST_F(Pictures, AMissingFolderRaisesTheFileError)
{
    const TBitmap32 src = Sample();
    for (const char* ext : {"bmp", "png", "jpg", "gif"}) {
        SCOPED_TRACE(ext);
        EXPECT_THROW(SaveGraphicFile(std::string("pic\\none\\x.") + ext, src), EFCreateError);
    }
    EXPECT_FALSE(ExistsNative(Pic("none")));
}

TEST_F(Pictures, AbsurdBitmapSizesRaise)
{
    // Headers that claim more pixels than any file could hold.
    std::string huge = MakeBmp(24, 1, 1, {0}, {});
    const struct {
        int32_t w, h;
    } sizes[] = {{0x7FFFFFFF, 0x7FFFFFFF}, {-5, 5}, {65536, 65536}, {100000, 1}, {1, INT32_MIN}};
    for (const auto& s : sizes) {
        std::string f = huge;
        for (int i = 0; i < 4; ++i) {
            // Width sits at offset 18 and height at 22, both little-endian, while the file keeps
            // only its one 4-byte row.
            f[18 + i] = static_cast<char>((static_cast<uint32_t>(s.w) >> (8 * i)) & 0xFF);
            f[22 + i] = static_cast<char>((static_cast<uint32_t>(s.h) >> (8 * i)) & 0xFF);
        }
        TBitmap b;
        EXPECT_THROW(b.LoadFromBytes(f), EInvalidGraphic) << s.w << " x " << s.h;
    }
}

TEST_F(Pictures, AssignBetweenBitmapsKeepsTheFourthByte)
{
    const TBitmap32 src = Sample();
    TBitmap bmp;
    bmp.Assign(src);
    // A TBitmap assigned from a 32-bit bitmap takes 32 bits per pixel, so the fourth byte survives
    // the round trip back.
    EXPECT_EQ(bmp.BitsPerPixel(), 32);
    TBitmap32 back;
    back.Assign(bmp);
    EXPECT_EQ(back.Width(), src.Width());
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x)
            ASSERT_EQ(back.Pixel(x, y), src.Pixel(x, y));

    TPNGObject png;
    // A PNG object refuses a direct assign from a TBitmap32 with EConvertError.
    EXPECT_THROW(png.Assign(src), EConvertError);
}
