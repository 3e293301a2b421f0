#pragma once
// The class library's plain geometry and colour types.
#include <cstdint>

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TRect&) const = default;
};

// Alpha in the high byte, then red, green, blue.
using TColor32 = uint32_t;
// Red in the low byte, then green and blue.
using TColor = uint32_t;

// Graphics32's conversion: drops alpha and swaps red and blue.
inline TColor WinColor(TColor32 c)
{
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}
