#include "toolkit/GrBlend.h"

#include <cstdlib>
#include <new>

#include "platform/CpuInfo.h"

// The twin set works on SSE2 registers rather than MMX ones: MMX shares its
// registers with the x87 unit and leaves it unusable until an EMMS, which
// the compilers do not insert after MMX intrinsics; SSE2 leaves no state
// behind, is present on every x86-64 processor and gives the same words.
#if defined(__SSE2__)
#include <emmintrin.h>
#define KQ_BLEND_SSE2 1
#endif

TBlendProcs BlendProcs;
bool HasMMX = false;
void* AlphaTableMem = nullptr;
const uint16_t* AlphaBias = nullptr;
const uint16_t* AlphaTable = nullptr;

namespace {

constexpr uint32_t kMmxFeatureBit = 0x00800000;
constexpr size_t kAlphaTableBytes = 257 * 8;   // one entry spare for the shift to 8 bytes

int BlendUnitCounter = 0;

inline uint32_t AlphaOf(TColor32 C) { return C >> 24; }

// Two channels per multiplication: alpha and green in the 16-bit lanes of
// one product, red and blue in the other; each lane keeps (c*W+128) div 256.
inline uint32_t ScalePairs(TColor32 C, uint32_t W)
{
    return ((((C >> 8) & 0x00FF00FF) * W + 0x00800080) & 0xFF00FF00) |
           ((((C & 0x00FF00FF) * W + 0x00800080) & 0xFF00FF00) >> 8);
}

// The two scaled halves never exceed 255 per channel, so no lane carries.
inline TColor32 PlainMix(TColor32 X, TColor32 Y, uint32_t W) { return ScalePairs(X, W) + ScalePairs(Y, 255 - W); }

#ifdef KQ_BLEND_SSE2

inline __m128i Words(TColor32 C) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(C)), _mm_setzero_si128()); }

inline __m128i Entry(const uint16_t* E) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(E)); }

// One or two pixels of four words each. The 16-bit wrap-around of the
// difference and the product cancels: the true sum lies within 128..65,408.
inline __m128i MixWords(__m128i X, __m128i Y, __m128i W, __m128i Bias)
{
    const __m128i d = _mm_mullo_epi16(_mm_sub_epi16(X, Y), W);
    const __m128i s = _mm_add_epi16(_mm_slli_epi16(Y, 8), Bias);
    return _mm_srli_epi16(_mm_add_epi16(d, s), 8);
}

inline TColor32 Pack(__m128i R) { return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(R, R))); }

// Each pixel's alpha word copied into its four words.
inline __m128i OwnAlpha(__m128i P) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(P, 0xFF), 0xFF); }

inline TColor32 TwinMix(TColor32 X, TColor32 Y, uint32_t W)
{
    return Pack(MixWords(Words(X), Words(Y), Entry(AlphaTable + 4 * W), Entry(AlphaBias)));
}

inline TColor32 TwinMixOwnAlpha(TColor32 F, TColor32 B)
{
    const __m128i f = Words(F);
    return Pack(MixWords(f, Words(B), OwnAlpha(f), Entry(AlphaBias)));
}

// Four pixels: two registers of two pixels each.
inline __m128i MixFour(__m128i S, __m128i D, __m128i WLo, __m128i WHi, __m128i Bias)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = MixWords(_mm_unpacklo_epi8(S, zero), _mm_unpacklo_epi8(D, zero), WLo, Bias);
    const __m128i hi = MixWords(_mm_unpackhi_epi8(S, zero), _mm_unpackhi_epi8(D, zero), WHi, Bias);
    return _mm_packus_epi16(lo, hi);
}

inline __m128i BiasTwice() { return _mm_unpacklo_epi64(Entry(AlphaBias), Entry(AlphaBias)); }

#else

// The same results with plain arithmetic, one channel at a time.
inline TColor32 TwinMixWeight(TColor32 X, TColor32 Y, uint32_t W)
{
    TColor32 r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t x = (X >> shift) & 0xFF, y = (Y >> shift) & 0xFF;
        r |= ((x * W + y * (256 - W) + AlphaBias[0]) >> 8) << shift;
    }
    return r;
}

inline TColor32 TwinMix(TColor32 X, TColor32 Y, uint32_t W) { return TwinMixWeight(X, Y, AlphaTable[4 * W]); }
inline TColor32 TwinMixOwnAlpha(TColor32 F, TColor32 B) { return TwinMixWeight(F, B, AlphaOf(F)); }

#endif

using TMix = TColor32 (*)(TColor32 X, TColor32 Y, uint32_t W);

// The weight is the alpha scaled by the master weight, truncated; a weight
// of 0 leaves the background.
template <TMix Mix>
inline TColor32 MixByScaledAlpha(TColor32 F, TColor32 B, uint32_t M)
{
    const uint32_t w = (AlphaOf(F) * M) >> 8;
    return w == 0 ? B : Mix(F, B, w);
}

// Pixels First to Count - 1: alpha 0 leaves the destination, 255 copies the
// source, any other alpha mixes by that weight.
template <TMix Mix>
inline void MixRunByAlpha(const TColor32* Src, TColor32* Dst, int First, int Count)
{
    for (int i = First; i < Count; ++i) {
        const TColor32 s = Src[i];
        const uint32_t a = AlphaOf(s);
        if (a == 0)
            continue;
        Dst[i] = a == 255 ? s : Mix(s, Dst[i], a);
    }
}

} // namespace

// ---- The plain set ----

TColor32 CombineReg(TColor32 X, TColor32 Y, uint32_t W)
{
    if (W == 0)
        return Y;
    if (W == 255)
        return X;
    return PlainMix(X, Y, W);
}

void CombineMem(TColor32 X, TColor32& Y, uint32_t W) { Y = CombineReg(X, Y, W); }

TColor32 BlendReg(TColor32 F, TColor32 B) { return CombineReg(F, B, AlphaOf(F)); }

void BlendMem(TColor32 F, TColor32& B) { B = BlendReg(F, B); }

TColor32 BlendRegEx(TColor32 F, TColor32 B, uint32_t M) { return MixByScaledAlpha<CombineReg>(F, B, M); }

void BlendMemEx(TColor32 F, TColor32& B, uint32_t M) { B = BlendRegEx(F, B, M); }

void BlendLine(const TColor32* Src, TColor32* Dst, int Count) { MixRunByAlpha<PlainMix>(Src, Dst, 0, Count); }

void BlendLineEx(const TColor32* Src, TColor32* Dst, int Count, uint32_t M)
{
    for (int i = 0; i < Count; ++i)
        BlendMemEx(Src[i], Dst[i], M);
}

// ---- The twin set ----

TColor32 M_CombineReg(TColor32 X, TColor32 Y, uint32_t W) { return TwinMix(X, Y, W); }

void M_CombineMem(TColor32 X, TColor32& Y, uint32_t W) { Y = TwinMix(X, Y, W); }

TColor32 M_BlendReg(TColor32 F, TColor32 B) { return TwinMixOwnAlpha(F, B); }

void M_BlendMem(TColor32 F, TColor32& B) { B = TwinMixOwnAlpha(F, B); }

TColor32 M_BlendRegEx(TColor32 F, TColor32 B, uint32_t M) { return MixByScaledAlpha<TwinMix>(F, B, M); }

void M_BlendMemEx(TColor32 F, TColor32& B, uint32_t M) { B = M_BlendRegEx(F, B, M); }

void M_BlendLine(const TColor32* Src, TColor32* Dst, int Count)
{
    int i = 0;
#ifdef KQ_BLEND_SSE2
    const __m128i bias = BiasTwice();
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= Count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
        const __m128i mixed = MixFour(s, d, OwnAlpha(_mm_unpacklo_epi8(s, zero)),
                                      OwnAlpha(_mm_unpackhi_epi8(s, zero)), bias);
        // Alpha 0 mixes back to the destination itself; alpha 255 copies.
        const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), alphaMask);
        const __m128i r = _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, mixed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), r);
    }
#endif
    MixRunByAlpha<TwinMix>(Src, Dst, i, Count);
}

void M_BlendLineEx(const TColor32* Src, TColor32* Dst, int Count, uint32_t M)
{
    int i = 0;
#ifdef KQ_BLEND_SSE2
    const __m128i bias = BiasTwice();
    const __m128i master = _mm_set1_epi16(static_cast<short>(M));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= Count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
        // alpha*M stays below 65,536, so the low word of the product is whole.
        // A weight of 0 mixes back to the destination itself.
        const __m128i wLo = _mm_srli_epi16(_mm_mullo_epi16(OwnAlpha(_mm_unpacklo_epi8(s, zero)), master), 8);
        const __m128i wHi = _mm_srli_epi16(_mm_mullo_epi16(OwnAlpha(_mm_unpackhi_epi8(s, zero)), master), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), MixFour(s, d, wLo, wHi, bias));
    }
#endif
    for (; i < Count; ++i)
        M_BlendMemEx(Src[i], Dst[i], M);
}

// ---- Choice, table, measures, start and end ----

void SetupBlendFunctions()
{
    HasMMX = (CpuFeatureFlags() & kMmxFeatureBit) != 0;
    if (HasMMX)
        BlendProcs = {M_CombineReg, M_CombineMem, M_BlendReg, M_BlendMem,
                      M_BlendRegEx, M_BlendMemEx, M_BlendLine, M_BlendLineEx};
    else
        BlendProcs = {CombineReg, CombineMem, BlendReg, BlendMem, BlendRegEx, BlendMemEx, BlendLine, BlendLineEx};
}

void GenAlphaTable()
{
    AlphaTableMem = std::malloc(kAlphaTableBytes);
    if (!AlphaTableMem)
        throw std::bad_alloc();
    const uintptr_t mem = reinterpret_cast<uintptr_t>(AlphaTableMem);
    uintptr_t start = mem & ~uintptr_t{7};
    if (start != mem)
        start += 8;
    uint16_t* table = reinterpret_cast<uint16_t*>(start);
    for (uint16_t i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            table[4 * i + k] = i;
    AlphaTable = table;
    AlphaBias = table + 4 * 128;
}

void FreeAlphaTable()
{
    std::free(AlphaTableMem);
    AlphaTableMem = nullptr;
    // No pointer into the freed block stays behind.
    AlphaTable = nullptr;
    AlphaBias = nullptr;
}

int RectWidth(const TRect& R) { return std::abs(R.Right - R.Left); }
int RectHeight(const TRect& R) { return std::abs(R.Bottom - R.Top); }

void InitBlendUnit()
{
    if (BlendUnitCounter++ != 0)
        return;
    SetupBlendFunctions();
    if (HasMMX)
        GenAlphaTable();
}

void DoneBlendUnit()
{
    if (--BlendUnitCounter != 0)
        return;
    if (HasMMX)
        FreeAlphaTable();
}
