// Picture files of any content: the first byte picks the kind, the rest is
// the file. Loading raises the class library's errors or gives a picture;
// a picture that loads also survives being written and read again, a 32-bit
// bitmap through the file writer that the picture stage uses. The PNG
// chunks' checksums are made right before loading, so that mutations reach
// the decoder instead of its checksum test. No file outlives its input. A
// FIFO or a device link in place of the file is refused at once, with the
// file named.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <unordered_set>

#include <zlib.h>

#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "platform/Pictures.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_pictures.h"
#include "tests/fuzz/SpecialFiles.h"

namespace {

const char* const kExts[] = {"bmp", "png", "jpg", "gif"};

const std::string& TempBase()
{
    static const std::string base = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_pictures_" + std::to_string(::getpid());
    }();
    return base;
}

// Every whole chunk after the signature gets its right CRC.
void MendPngChecksums(std::string& file)
{
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + pos;
        const uint32_t len = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        if (len > file.size() - pos - 12)
            break;
        const uLong crc = ::crc32(0, p + 4, static_cast<uInt>(len + 4));
        for (int i = 0; i < 4; ++i)
            file[pos + 8 + len + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
        pos += 12 + len;
    }
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_pictures: %s\n", what);
        std::abort();
    }
}

// Written again by the same kind, the picture reads back: exactly for the
// lossless kinds, in size for JPEG and for GIF with many colours.
// Saved as the picture stage saves, a 32-bit bitmap reads back the same.
void FileRoundTrip(const TBitmap32& pic)
{
    const std::string out = TempBase() + "_saved.bmp";
    ::unlink(out.c_str());
    SaveGraphicFile(WinPathFromNative(out), pic);
    if (pic.Width() == 0) {
        Check(::access(out.c_str(), F_OK) != 0, "an empty picture was written");
        return;
    }
    TBitmap32 back;
    LoadGraphicFile(WinPathFromNative(out), back);
    ::unlink(out.c_str());
    Check(back.Width() == pic.Width() && back.Height() == pic.Height(), "saved bitmap changes the size");
    const size_t n = static_cast<size_t>(pic.Width()) * static_cast<size_t>(pic.Height());
    Check(std::equal(pic.FileOrderPixels(), pic.FileOrderPixels() + n, back.FileOrderPixels()),
          "saved bitmap reads back different");
}

void RoundTrip(int kind, const TBitmap32& pic)
{
    if (static_cast<long long>(pic.Width()) * pic.Height() > (1 << 20))
        return;
    if (kind == 0)
        FileRoundTrip(pic);
    TBitmap bmp;
    bmp.Assign(pic);
    TBitmap back;
    if (kind == 0) {
        bmp.SetBitsPerPixel(32);
        back.LoadFromBytes(bmp.SaveToBytes());
        Check(back.Pixels() == bmp.Pixels(), "bitmap round trip differs");
        return;
    }
    if (pic.Width() == 0 || pic.Height() == 0 || pic.Width() > 0xFFFF || pic.Height() > 0xFFFF)
        return;
    TPNGObject png;
    TJPEGImage jpg;
    TGIFImage gif;
    TGraphicPicture* p = kind == 1 ? static_cast<TGraphicPicture*>(&png)
                       : kind == 2 ? static_cast<TGraphicPicture*>(&jpg)
                                   : static_cast<TGraphicPicture*>(&gif);
    p->Assign(bmp);
    const std::string bytes = p->SaveToBytes();
    p->LoadFromBytes(bytes);
    back.Assign(*p);
    Check(back.Width() == bmp.Width() && back.Height() == bmp.Height(), "round trip changes the size");
    if (kind == 3) {
        std::unordered_set<TColor32> colours;
        for (TColor32 c : bmp.Pixels())
            if (colours.insert(c & 0xFFFFFF).second && colours.size() > 256)
                return;
    }
    if (kind == 1 || kind == 3) {
        for (size_t i = 0; i < bmp.Pixels().size(); ++i)
            Check((bmp.Pixels()[i] | 0xFF000000u) == back.Pixels()[i], "lossless round trip differs");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = data[0] % 4;
    const std::string native = TempBase() + "." + kExts[kind];
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (kind == 1)
        MendPngChecksums(file);
    if (FILE* f = std::fopen(native.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }
    TBitmap32 pic;
    bool loaded = true;
    try {
        LoadGraphicFile(WinPathFromNative(native), pic);
    } catch (const Exception&) {
        loaded = false;
    }
    ::unlink(native.c_str());
    special_files::CheckRefused(native, static_cast<int>(size), [&] {
        TBitmap32 other;
        LoadGraphicFile(WinPathFromNative(native), other);
    });
    if (!loaded)
        return 0;
    try {
        RoundTrip(kind, pic);
    } catch (const Exception&) {
        Check(false, "a loaded picture cannot be written and read again");
    }
    return 0;
}
