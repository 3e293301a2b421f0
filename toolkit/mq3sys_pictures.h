#pragma once
// Picture files by extension (bmp, png, jpg, gif); saving never replaces an
// existing file.
#include <string>

#include "platform/Graphics.h"

void LoadPictureFile(const std::string& Name, TBitmap& Bmp);
void SavePictureFile(const std::string& Name, TBitmap& Bmp);
void LoadGraphicFile(const std::string& Name, TPersistent& Dest);
void SaveGraphicFile(const std::string& Name, const TPersistent& Source);
