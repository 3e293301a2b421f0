#pragma once
// Pixel blend routines for 32-bit ARGB colours, in a plain set and a SIMD
// twin set (M_ names), the table that holds the set chosen at start-up, and
// the rectangle measures. All four bytes of a colour are mixed alike, alpha
// included; weights and master weights lie in 0..255.
#include <cstdint>

#include "platform/Types.h"

using TCombineReg = TColor32 (*)(TColor32 X, TColor32 Y, uint32_t W);
using TCombineMem = void (*)(TColor32 X, TColor32& Y, uint32_t W);
using TBlendReg = TColor32 (*)(TColor32 F, TColor32 B);
using TBlendMem = void (*)(TColor32 F, TColor32& B);
using TBlendRegEx = TColor32 (*)(TColor32 F, TColor32 B, uint32_t M);
using TBlendMemEx = void (*)(TColor32 F, TColor32& B, uint32_t M);
using TBlendLine = void (*)(const TColor32* Src, TColor32* Dst, int Count);
using TBlendLineEx = void (*)(const TColor32* Src, TColor32* Dst, int Count, uint32_t M);

struct TBlendProcs {
    TCombineReg CombineReg = nullptr;
    TCombineMem CombineMem = nullptr;
    TBlendReg BlendReg = nullptr;
    TBlendMem BlendMem = nullptr;
    TBlendRegEx BlendRegEx = nullptr;
    TBlendMemEx BlendMemEx = nullptr;
    TBlendLine BlendLine = nullptr;
    TBlendLineEx BlendLineEx = nullptr;
};

extern TBlendProcs BlendProcs;
extern bool HasMMX;
// The alpha table: 256 entries of four 16-bit words, entry i holding i in
// each, on an 8-byte boundary inside the block at AlphaTableMem. AlphaBias is
// entry 128, the rounding term of the twin set.
extern void* AlphaTableMem;
extern const uint16_t* AlphaBias;
extern const uint16_t* AlphaTable;

// The plain set: W 0 gives Y and W 255 gives X exactly; otherwise each
// channel is (Xc*W+128) div 256 + (Yc*(255-W)+128) div 256.
TColor32 CombineReg(TColor32 X, TColor32 Y, uint32_t W);
void CombineMem(TColor32 X, TColor32& Y, uint32_t W);
TColor32 BlendReg(TColor32 F, TColor32 B);
void BlendMem(TColor32 F, TColor32& B);
TColor32 BlendRegEx(TColor32 F, TColor32 B, uint32_t M);
void BlendMemEx(TColor32 F, TColor32& B, uint32_t M);
void BlendLine(const TColor32* Src, TColor32* Dst, int Count);
void BlendLineEx(const TColor32* Src, TColor32* Dst, int Count, uint32_t M);

// The twin set: each channel is (Xc*W + Yc*(256-W) + 128) div 256, with no
// shortcut for weight 255 outside the runs. Reads the alpha table, so it
// runs only between GenAlphaTable and FreeAlphaTable.
TColor32 M_CombineReg(TColor32 X, TColor32 Y, uint32_t W);
void M_CombineMem(TColor32 X, TColor32& Y, uint32_t W);
TColor32 M_BlendReg(TColor32 F, TColor32 B);
void M_BlendMem(TColor32 F, TColor32& B);
TColor32 M_BlendRegEx(TColor32 F, TColor32 B, uint32_t M);
void M_BlendMemEx(TColor32 F, TColor32& B, uint32_t M);
void M_BlendLine(const TColor32* Src, TColor32* Dst, int Count);
void M_BlendLineEx(const TColor32* Src, TColor32* Dst, int Count, uint32_t M);

void SetupBlendFunctions();
void GenAlphaTable();
void FreeAlphaTable();

int RectWidth(const TRect& R);
int RectHeight(const TRect& R);

void InitBlendUnit();
void DoneBlendUnit();
