#pragma once
// The Big5/GB2312 code tables: for each code of one set the code of the same
// character, or of its other form, in the other set; 0x2020 where there is
// none. Filled once at start-up; nothing in the program reads them.
#include <cstdint>

inline constexpr int kBig5ToGbCount = 14758;
inline constexpr int kGbToBig5Count = 8178;
inline constexpr uint16_t kNoEquivalent = 0x2020;

// Big5 lead 0xA1..0xFE, trail 0x40..0x7E then 0xA1..0xFE: 157 entries a row.
extern uint16_t Big5ToGbTable[kBig5ToGbCount];
// GB2312 lead 0xA1..0xF7, trail 0xA1..0xFE: 94 entries a row.
extern uint16_t GbToBig5Table[kGbToBig5Count];

// Start-up: fills both tables, only on the first of nested runs.
void InitBig5GbTables();
// Shut-down: counts the start-up back; the tables stay as they are.
void DoneGb2Big5();
