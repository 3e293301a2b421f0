#pragma once
// Windows bitmap files beyond the TBitmap class's own loading and saving.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

class TBitmap32;

// What TBitmap::SaveToFile writes for a picture of w * h pixels (top row
// first) in the given format, with its errors.
void SaveBitmapFile(const std::string& winPath, int w, int h, int bpp, const TColor32* pixels);
// The same file of 32 bits per pixel from pixels held bottom row first, as
// the file holds them: the headers and the rows in one write.
void SaveBitmapFileRows(const std::string& winPath, int w, int h, const TColor32* fileOrderPixels);

// A bitmap file of 32 bits per pixel, uncompressed, with its rows right
// after the two headers (as the program writes them): its size and its
// pixels, bottom row first, read in one piece into Pixels (whose buffer is
// used again when it has the size already). False for any other file or a
// file that cannot be read; Pixels then stays as it was, unless the read
// itself failed halfway.
bool ReadPlainBitmapFile(const std::string& winPath, int& w, int& h, std::vector<TColor32>& pixels);
// The same for a file expected to be W x H: headers and pixels in one read
// into Pixels (room for W * H), without a look at the file first. False for
// any other file, with Pixels then overwritten in part or whole.
bool ReadPlainBitmapFileOfSize(const std::string& winPath, int w, int h, TColor32* pixels);

// Reads a bitmap file as TBitmap::LoadFromFile does, with the same errors,
// but a few rows at a time: hands each row as 32-bit pixels to Take with its
// row number (0 at the top), in the file's order, and never holds the whole
// picture. Width and Height are the picture's.
void ReadBitmapFileRows(const std::string& winPath, int& width, int& height,
                        const std::function<void(int y, const TColor32* row)>& take);

// Two-colour bitmaps, for glyph pictures too large to keep in 32 bits a
// pixel: black ink on white, one bit a pixel (0 black, 1 white), rows
// padded with white to four bytes, bottom row first, as the file holds
// them. A pixel is ink where its red, green and blue add up to at most
// 382, half of white's 765: where potrace, at its grey level 0.5, would
// take a grey picture's pixel for ink.
size_t InkBitmapRowBytes(int w);
void PackInkBits(const TBitmap32& picture, std::vector<uint8_t>& fileOrderRows);
// The file of such rows, headers and rows in one write, with the errors of
// SaveBitmapFile.
void SaveInkBitmapFile(const std::string& winPath, int w, int h, const uint8_t* fileOrderRows);
// The ink box of a two-colour bitmap file with its rows right after the
// headers and palette, bottom row first (as every editor writes one): ink
// is a pixel whose palette colour is not white. False, having read
// nothing the caller needs, for any other file or one that cannot be
// read; the caller then reads it the general way, which reports the fault.
// Ink is false for a picture without ink.
bool ReadInkBitmapBox(const std::string& winPath, int& left, int& top, int& right, int& bottom, bool& ink);
// One open of the file for both: the ink box of a two-colour bitmap (true),
// or, for any other bitmap, its rows handed to Take as ReadBitmapFileRows
// hands them (false), with its errors.
bool ReadBitmapInkBoxOrRows(const std::string& winPath, int& left, int& top, int& right, int& bottom, bool& ink,
                            int& width, int& height, const std::function<void(int y, const TColor32* row)>& take);
