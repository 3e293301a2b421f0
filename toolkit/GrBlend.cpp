#include "toolkit/GrBlend.h"

#include <cstdlib>

int RectWidth(const TRect& R) { return std::abs(R.Right - R.Left); }
int RectHeight(const TRect& R) { return std::abs(R.Bottom - R.Top); }
