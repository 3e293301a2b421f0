/*
 * Copies the two constant Big5/GB2312 code tables from the included data into the exported arrays.
 * A counter of nested start-ups makes only the first call copy.
 */
#include "codetables/Gb2Big5.h"

namespace {
#include "codetables/Gb2Big5Data.inc"

// The data's element counts must equal the header's counts, or the build fails.
static_assert(sizeof kBig5ToGbData / sizeof kBig5ToGbData[0] == kBig5ToGbCount);
static_assert(sizeof kGbToBig5Data / sizeof kGbToBig5Data[0] == kGbToBig5Count);

int UnitCounter = 0;
} // namespace

uint16_t Big5ToGbTable[kBig5ToGbCount];
uint16_t GbToBig5Table[kGbToBig5Count];

void InitBig5GbTables()
{
    // Post-increment: only a call that finds the count at zero fills the tables. Once DoneGb2Big5
    // has brought it back to zero, the next start-up fills them again.
    if (UnitCounter++ != 0)
        return;
    for (int i = 0; i < kBig5ToGbCount; ++i)
        Big5ToGbTable[i] = kBig5ToGbData[i];
    for (int i = 0; i < kGbToBig5Count; ++i)
        GbToBig5Table[i] = kGbToBig5Data[i];
}

void DoneGb2Big5() { --UnitCounter; }
