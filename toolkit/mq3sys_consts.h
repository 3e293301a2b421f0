#pragma once
// The toolkit's start-up tables: point offsets, colours, punctuation, and the
// TPvApp record. Filled when the environment is filled, cleared at the unit's
// end; nothing else reads them.
#include <cstdint>
#include <string>

#include "platform/Types.h"

struct TNeighbourOffsets {
    TPoint Block2x2Offsets[4];
    TPoint Block3x3Offsets[9];
    // The cell, its edge neighbours (right, below, left, above), then its
    // corner neighbours (above right, below right, below left, above left).
    TPoint CentreNeighbourOffsets[9];
    // The eight cells along the block's sides clockwise from above its top
    // left cell, then its four diagonal corners clockwise from above left.
    TPoint Block2x2RingOffsets[12];
};
extern TNeighbourOffsets NeighbourOffsets;

extern TColor ColorTable[22];

// GBK texts; index 100 is never filled.
extern std::string PunctTable[101];
extern int PunctTableCount;

// The double-byte punctuation characters, joined by ",".
extern std::string WidePunctList;

struct TPvApp {
    int32_t Kind = 0;
    int32_t Flags = 0;
    std::string Texts[17];
    int32_t Mode = 0;
    int32_t Count = 0;
    std::string Lists[5][11];
    int32_t State = 0;
    uintptr_t Handle = 0;
};
extern TPvApp PvApp;

void InitNeighbourOffsets();
void InitColorTable();
void InitPunctTable();
std::string InitWidePunctList();

// The unit's end: the string tables and PvApp's strings; the plain tables
// keep their values.
void ClearSysConstTables();
