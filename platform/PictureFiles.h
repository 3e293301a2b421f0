#pragma once
// Reading a picture file whole, bounded by the size of the picture its
// header declares: a file can never cost more memory than its picture.
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Graphics.h"
#include "platform/SysUtils.h"

enum class PictureKind { Bmp, Png, Jpeg, Gif };

// Room for what a picture file holds besides its pixels (palettes, text,
// colour profiles), and the bound of a header that declares nothing usable.
inline constexpr size_t kPictureExtraBytes = size_t{1} << 20;
// No picture file is read past this: a 32-bit bitmap of the largest picture
// the readers accept, and the extra room.
inline constexpr size_t kMaxPictureFileBytes = 4 * static_cast<size_t>(kMaxPicturePixels) + kPictureExtraBytes;
// The file's first bytes that the bound is taken from.
inline constexpr size_t kPictureHeadBytes = size_t{256} << 10;

// The most bytes a file of the kind may hold for the picture that its first
// bytes (Head) declare.
size_t PictureFileBound(PictureKind kind, std::string_view head);
// The file's bytes; EFOpenError as ReadFileBytes, EInOutError naming the file
// when it holds more than its picture can need or memory runs out.
std::string ReadPictureFileBytes(const std::string& winPath, PictureKind kind);
// Runs Decode; a lack of memory becomes an EInOutError naming the file.
template <class F>
void DecodePictureFile(const std::string& winPath, F&& decode);
std::string PictureMemoryText(const std::string& winPath);

// While one lives, a picture that this thread decodes whole (PNG, JPEG, GIF)
// may hold at most Max pixels: the decoders refuse a larger one as too
// large before they take memory for it.
class WholePictureLimit {
public:
    explicit WholePictureLimit(long long max);
    ~WholePictureLimit();
    WholePictureLimit(const WholePictureLimit&) = delete;
    WholePictureLimit& operator=(const WholePictureLimit&) = delete;

private:
    long long previous_;
};
// The most pixels a picture decoded whole on this thread may hold now.
long long WholePicturePixels();
// The decoders' reason for a picture over that limit.
std::string PictureTooLargeText(long long w, long long h);

template <class F>
void DecodePictureFile(const std::string& winPath, F&& decode)
{
    try {
        decode();
    } catch (const std::bad_alloc&) {
        throw EInOutError(PictureMemoryText(winPath));
    } catch (const std::length_error&) {
        throw EInOutError(PictureMemoryText(winPath));
    }
}
