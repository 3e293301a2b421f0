#pragma once
// Picture files by extension (bmp, png, jpg, gif); saving never replaces an
// existing file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

void LoadPictureFile(const std::string& Name, TBitmap& Bmp);
void SavePictureFile(const std::string& Name, TBitmap& Bmp);
void LoadGraphicFile(const std::string& Name, TPersistent& Dest);
void SaveGraphicFile(const std::string& Name, const TPersistent& Source);
// A two-colour bitmap file of W x H pixels from its packed rows (see
// PackInkBits), under Name or, when that is taken, a free name beside it.
void SaveInkBitmap(const std::string& Name, int W, int H, const std::vector<uint8_t>& FileOrderRows);
