#pragma once
// What the PNG, JPEG and GIF codecs share.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

inline TColor32 Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// Grows a pixel buffer row by row, so that a file that claims a large
// picture costs memory only for the rows it really holds. False when there
// is no memory for it.
bool GrowTo(std::vector<TColor32>& px, size_t n);
