#pragma once
// Rectangle measures (and, once built, the pixel blend routines).
#include "platform/Types.h"

int RectWidth(const TRect& R);
int RectHeight(const TRect& R);
