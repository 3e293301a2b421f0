#pragma once
// Windows bitmap files beyond the TBitmap class's own loading and saving.
#include <string>

#include "platform/Types.h"

// What TBitmap::SaveToFile writes for a picture of w * h pixels (top row
// first) in the given format, with its errors.
void SaveBitmapFile(const std::string& winPath, int w, int h, int bpp, const TColor32* pixels);
