/*
 * Checks the two sets of pixel-mixing routines, plain and twin, against per-channel reference
 * formulas, then the alpha table's layout, the choice of set by the MMX feature bit, and the
 * counted start and end of the blend unit. Each row of kSets bundles a set's eight routines with
 * its reference mix, so most tests loop over kSets and assert both sets alike. The twin set reads
 * the alpha table, so the BlendSets fixture builds it before each test and frees it after.
 * CpuFlags fakes the CPU feature flags for one scope, so SetupBlendFunctions and InitBlendUnit can
 * be driven down either branch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/CpuInfo.h"
#include "toolkit/GrBlend.h"

namespace {

// Channel k counts from the lowest byte, so k 3 is the alpha byte: Ch(0x12345678, 3) is 0x12.
uint32_t Ch(TColor32 c, int k) { return (c >> (8 * k)) & 0xFF; }

// The plain set per channel: weight 0 gives Y, 255 gives X, otherwise each
// half rounded on its own.
TColor32 PlainWant(TColor32 X, TColor32 Y, uint32_t W)
{
    // Without these shortcuts weight 255 would not give X exactly: X 255 would come out as
    // (255*255+128)/256 = 254.
    if (W == 0)
        return Y;
    if (W == 255)
        return X;
    // Each half is rounded before the sum, so two round-downs add up: X = Y = 255 at weight 1
    // gives 1 + 253 = 254 (0xFE), as in the edge cases below. The sum of the floors is at most
    // 255, so no channel carries into the next.
    TColor32 r = 0;
    for (int k = 0; k < 4; ++k)
        r |= ((Ch(X, k) * W + 128) / 256 + (Ch(Y, k) * (255 - W) + 128) / 256) << (8 * k);
    return r;
}

// The twin set per channel, every weight alike.
TColor32 TwinWant(TColor32 X, TColor32 Y, uint32_t W)
{
    // One rounding over weights W and 256 - W, with no shortcut: weight 0 still gives Y exactly,
    // since Y*256/256 loses nothing, but weight 255 with X 255 and Y 0 gives (65025+128)/256 =
    // 254.
    TColor32 r = 0;
    for (int k = 0; k < 4; ++k)
        r |= ((Ch(X, k) * W + Ch(Y, k) * (256 - W) + 128) / 256) << (8 * k);
    return r;
}

uint32_t Alpha(TColor32 c) { return c >> 24; }

// Four different channel values from one, so that every channel meets every
// pair of values over a loop of v.
TColor32 Spread(uint32_t v) { return v | ((v + 85) & 255) << 8 | ((v + 170) & 255) << 16 | (255 - v) << 24; }

// Colours at the edges of the channel range: all zero, all 255, each alpha extreme over the
// opposite colour bytes, the middle pair 0x7F/0x80 and alternating bytes; the loops that also run
// over every weight or alpha use these instead of every channel pair.
const TColor32 kColours[] = {0x00000000, 0xFFFFFFFF, 0x00FFFFFF, 0xFF000000, 0x12345678, 0xFEDCBA98,
                             0x80808080, 0x7F7F7F7F, 0x01FE01FE, 0xFF00FF00, 0x00FF00FF, 0x3C5A96F0};

// The twin set reads the alpha table, which exists only while it is built.
class BlendSets : public ::testing::Test {
protected:
    // Built before each test of the fixture and freed after it, so each test starts from a newly
    // built table.
    void SetUp() override { GenAlphaTable(); }
    void TearDown() override { FreeAlphaTable(); }
};

// One set under test: its eight routines, the reference mix they must match, and whether it is the
// twin set, which picks the expected value where the two sets' run results differ.
struct TestSet {
    const char* name;
    TCombineReg combineReg;
    TCombineMem combineMem;
    TBlendReg blendReg;
    TBlendMem blendMem;
    TBlendRegEx blendRegEx;
    TBlendMemEx blendMemEx;
    TBlendLine blendLine;
    TBlendLineEx blendLineEx;
    // Reference mix of X over Y by a weight 0..255: PlainWant or TwinWant.
    TColor32 (*want)(TColor32, TColor32, uint32_t);
    bool twin;
};

const TestSet kSets[] = {
    {"plain", CombineReg, CombineMem, BlendReg, BlendMem, BlendRegEx, BlendMemEx, BlendLine, BlendLineEx, PlainWant,
     false},
    {"twin", M_CombineReg, M_CombineMem, M_BlendReg, M_BlendMem, M_BlendRegEx, M_BlendMemEx, M_BlendLine,
     M_BlendLineEx, TwinWant, true},
};

// What a run leaves in one destination pixel.
TColor32 LineWant(const TestSet& set, TColor32 S, TColor32 D)
{
    // Per-pixel rule of BlendLine in both sets: alpha 0 leaves D and alpha 255 copies S exactly,
    // even in the twin set, whose single-pixel BlendReg turns opaque 0xFF000000 over 0x00FFFFFF
    // into 0xFE010101.
    const uint32_t a = Alpha(S);
    return a == 0 ? D : a == 255 ? S : set.want(S, D, a);
}

TColor32 LineExWant(const TestSet& set, TColor32 S, TColor32 D, uint32_t M)
{
    // The alpha is scaled by M and truncated, so the weight is at most 255*255/256 = 254: no copy
    // shortcut applies, and any product below 256 leaves D.
    const uint32_t w = Alpha(S) * M / 256;
    return w == 0 ? D : set.want(S, D, w);
}

std::vector<TColor32> RandomColours(size_t n, uint32_t seed)
{
    // Fixed seeds make every failing run repeatable.
    std::mt19937 rng(seed);
    std::vector<TColor32> v(n);
    for (auto& c : v) {
        c = rng();
        // plenty of the alphas that take shortcuts
        const uint32_t pick = rng() % 4;
        // Pick 0 clears the alpha, 1 makes it 255, and 2 and 3 keep the random alpha, so about
        // half the pixels take a shortcut.
        if (pick == 0)
            c &= 0x00FFFFFF;
        else if (pick == 1)
            c |= 0xFF000000;
    }
    return v;
}

} // namespace

// ---- Mixing by a weight ----

TEST_F(BlendSets, CombineMatchesThePerChannelFormulaForEveryWeightAndChannelPair)
{
    for (const TestSet& set : kSets) {
        // 256 weights times every pair of channel values is 16.7 million calls per set; Spread
        // makes each channel meet every pair.
        long mismatches = 0;
        for (uint32_t w = 0; w < 256; ++w)
            for (uint32_t x = 0; x < 256; ++x)
                for (uint32_t y = 0; y < 256; ++y) {
                    const TColor32 X = Spread(x), Y = Spread(y);
                    const TColor32 got = set.combineReg(X, Y, w);
                    // The post-increment counts every mismatch but reports only the first five, so
                    // a broken routine cannot flood the log.
                    if (got != set.want(X, Y, w) && mismatches++ < 5)
                        ADD_FAILURE() << set.name << " W=" << w << " X=" << std::hex << X << " Y=" << Y
                                      << " got " << got << " want " << set.want(X, Y, w);
                }
        EXPECT_EQ(mismatches, 0) << set.name;
    }
}

TEST_F(BlendSets, CombineMemLeavesWhatCombineRegReturns)
{
    for (const TestSet& set : kSets)
        for (uint32_t w = 0; w < 256; ++w)
            for (TColor32 X : kColours)
                for (TColor32 Y : kColours) {
                    TColor32 m = Y;
                    // CombineMem writes into its second argument, so m, starting as Y, must end as
                    // the value the reference gives.
                    set.combineMem(X, m, w);
                    ASSERT_EQ(m, set.want(X, Y, w)) << set.name << " W=" << w << std::hex << " X=" << X << " Y=" << Y;
                }
}

TEST_F(BlendSets, CombineEdgeValues)
{
    const struct {
        TColor32 x, y;
        uint32_t w;
        TColor32 plain, twin;
    } cases[] = {
        {0x12345678, 0x9ABCDEF0, 0, 0x9ABCDEF0, 0x9ABCDEF0},   // weight 0: Y in both
        {0x12345678, 0x9ABCDEF0, 255, 0x12345678, 0x13355778},   // weight 255: X only in the plain set
        {0xFFFFFFFF, 0x00000000, 255, 0xFFFFFFFF, 0xFEFEFEFE},
        {0x00000000, 0xFFFFFFFF, 128, 0x7F7F7F7F, 0x80808080},
        {0xFFFFFFFF, 0xFFFFFFFF, 128, 0xFFFFFFFF, 0xFFFFFFFF},   // largest sum, no carry
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFEFEFEFE, 0xFFFFFFFF},   // the plain halves each round down
        {0x00000000, 0x00000000, 200, 0x00000000, 0x00000000},
        {0xFF000000, 0x00FFFFFF, 64, 0x40BEBEBE, 0x40BFBFBF},
    };
    // Checked against each routine directly, outside kSets, so the two sets' results can differ
    // row by row: at weight 64 the plain set gives alpha (255*64+128)/256 = 64 and colour
    // (255*191+128)/256 = 190, hence 0x40BEBEBE.
    for (const auto& c : cases) {
        EXPECT_EQ(CombineReg(c.x, c.y, c.w), c.plain) << std::hex << c.x << " " << c.y << " " << std::dec << c.w;
        EXPECT_EQ(M_CombineReg(c.x, c.y, c.w), c.twin) << std::hex << c.x << " " << c.y << " " << std::dec << c.w;
    }
}

// ---- Drawing over by alpha ----

TEST_F(BlendSets, BlendUsesTheForegroundAlphaForEveryAlpha)
{
    for (const TestSet& set : kSets)
        for (uint32_t a = 0; a < 256; ++a)
            for (TColor32 f : kColours)
                for (TColor32 B : kColours) {
                    // Keeps f's colour bytes and sets the alpha to a, so the expected mix takes
                    // the foreground's own alpha as its weight; the alpha byte is mixed like the
                    // other channels.
                    const TColor32 F = (f & 0x00FFFFFF) | a << 24;
                    const TColor32 want = set.want(F, B, a);
                    ASSERT_EQ(set.blendReg(F, B), want) << set.name << std::hex << " F=" << F << " B=" << B;
                    TColor32 m = B;
                    set.blendMem(F, m);
                    ASSERT_EQ(m, want) << set.name << std::hex << " F=" << F << " B=" << B;
                }
}

TEST_F(BlendSets, BlendOfTransparentAndOpaqueForegrounds)
{
    const TColor32 B = 0x80204060;
    // alpha 0: the background in both sets
    EXPECT_EQ(BlendReg(0x00FFFFFF, B), B);
    EXPECT_EQ(M_BlendReg(0x00FFFFFF, B), B);
    // opaque: the foreground in the plain set, (255*F + B + 128) div 256 in the twin
    EXPECT_EQ(BlendReg(0xFF000000, 0x00FFFFFF), 0xFF000000u);
    // Per channel: alpha (255*255 + 0 + 128)/256 = 254 and colour (0 + 255 + 128)/256 = 1, hence
    // 0xFE010101.
    EXPECT_EQ(M_BlendReg(0xFF000000, 0x00FFFFFF), 0xFE010101u);
    EXPECT_EQ(BlendReg(0xFFFFFFFF, 0), 0xFFFFFFFFu);
    EXPECT_EQ(M_BlendReg(0xFFFFFFFF, 0), 0xFEFEFEFEu);
}

TEST_F(BlendSets, BlendExScalesTheAlphaByTheMasterWeight)
{
    for (const TestSet& set : kSets)
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t M = 0; M < 256; ++M)
                for (TColor32 f : {0x00000000u, 0x00FFFFFFu, 0x00345678u})
                    for (TColor32 B : {0x00000000u, 0xFFFFFFFFu, 0x9ABCDEF0u}) {
                        const TColor32 F = f | a << 24;
                        // A zero weight must give B exactly in both sets.
                        const uint32_t w = a * M / 256;
                        const TColor32 want = w == 0 ? B : set.want(F, B, w);
                        ASSERT_EQ(set.blendRegEx(F, B, M), want) << set.name << " a=" << a << " M=" << M;
                        TColor32 m = B;
                        set.blendMemEx(F, m, M);
                        ASSERT_EQ(m, want) << set.name << " a=" << a << " M=" << M;
                    }
}

TEST_F(BlendSets, MasterWeightTruncates)
{
    // alpha 255 with M 255 mixes by 254 in both sets
    EXPECT_EQ(BlendRegEx(0xFFFFFFFF, 0x00000000, 255), 0xFDFDFDFDu);
    EXPECT_EQ(M_BlendRegEx(0xFFFFFFFF, 0x00000000, 255), 0xFDFDFDFDu);
    // the plain set's weight-255 shortcut is never reached
    EXPECT_EQ(BlendRegEx(0xFF000000, 0x00FFFFFF, 255), 0xFD010101u);
    // M 0, and a product below 256, give the background
    for (auto fn : {BlendRegEx, M_BlendRegEx}) {
        EXPECT_EQ(fn(0xFFFFFFFF, 0x12345678, 0), 0x12345678u);
        // Alpha 1 with M 255 gives 255/256 = 0, and alpha 2 with M 127 gives 254/256 = 0, so both
        // leave the background.
        EXPECT_EQ(fn(0x01FFFFFF, 0x12345678, 255), 0x12345678u);
        EXPECT_EQ(fn(0x02FFFFFF, 0x12345678, 127), 0x12345678u);
    }
}

// ---- Runs ----

TEST_F(BlendSets, BlendLineSkipsCopiesAndMixes)
{
    // One transparent, one opaque and one half-alpha pixel, one for each rule of LineWant.
    const TColor32 src[3] = {0x00FFFFFF, 0xFF112233, 0x80000000};
    for (const TestSet& set : kSets) {
        TColor32 dst[4] = {0x44556677, 0x44556677, 0xFFFFFFFF, 0xDEADBEEF};
        set.blendLine(src, dst, 3);
        EXPECT_EQ(dst[0], 0x44556677u) << set.name;
        EXPECT_EQ(dst[1], 0xFF112233u) << set.name;
        // Half-alpha black over white: the plain set gives colour (255*127+128)/256 = 127 and
        // alpha 64 + 127 = 191, so 0xBF7F7F7F; the twin set gives colour (255*128+128)/256 = 128
        // and alpha (128*128+255*128+128)/256 = 192, so 0xC0808080.
        EXPECT_EQ(dst[2], set.twin ? 0xC0808080u : 0xBF7F7F7Fu) << set.name;
        EXPECT_EQ(dst[3], 0xDEADBEEFu) << set.name;   // past the run
    }
}

TEST_F(BlendSets, RunsMatchThePerPixelRuleAtEveryLength)
{
    // Lengths around the four pixels that the twin set takes at once, and
    // arrays that start off any 16-byte boundary.
    for (const TestSet& set : kSets)
        for (int n = 1; n <= 13; ++n)
            for (uint32_t M : {0u, 1u, 128u, 255u})
                for (int skip : {0, 1, 3}) {
                    // The seeds follow n, so each length gets its own repeatable data; the
                    // destination holds one pixel more than the run, so the pixel after it can be
                    // checked.
                    const auto srcAll = RandomColours(n + skip, 10 + n);
                    const auto dstAll = RandomColours(n + skip + 1, 100 + n);
                    const TColor32* src = srcAll.data() + skip;
                    // Points into the untouched copy and gives each pixel's value before the run.
                    const TColor32* dst0 = dstAll.data() + skip;
                    // Separate copies, so BlendLine and BlendLineEx both start from the same
                    // destination.
                    auto dst = dstAll;
                    set.blendLine(src, dst.data() + skip, n);
                    auto dstEx = dstAll;
                    set.blendLineEx(src, dstEx.data() + skip, n, M);
                    for (int i = 0; i < n; ++i) {
                        EXPECT_EQ(dst[skip + i], LineWant(set, src[i], dst0[i]))
                            << set.name << " n=" << n << " i=" << i << " skip=" << skip;
                        EXPECT_EQ(dstEx[skip + i], LineExWant(set, src[i], dst0[i], M))
                            << set.name << " n=" << n << " i=" << i << " M=" << M << " skip=" << skip;
                    }
                    // nothing before or past the run
                    for (int i = 0; i < skip; ++i)
                        EXPECT_TRUE(dst[i] == dstAll[i] && dstEx[i] == dstAll[i]) << set.name << " n=" << n;
                    EXPECT_EQ(dst[skip + n], dst0[n]) << set.name << " n=" << n;
                    EXPECT_EQ(dstEx[skip + n], dst0[n]) << set.name << " n=" << n;
                }
}

TEST_F(BlendSets, RunsOverEveryAlphaAndMasterWeight)
{
    // One source pixel per alpha value, with colour bytes that vary along the run, so BlendLine
    // meets every alpha and BlendLineEx every alpha with every M.
    std::vector<TColor32> src(256), dst0(256);
    for (uint32_t a = 0; a < 256; ++a) {
        src[a] = a << 24 | (a * 0x010305 & 0xFFFFFF);
        dst0[a] = Spread(255 - a);
    }
    for (const TestSet& set : kSets) {
        auto dst = dst0;
        set.blendLine(src.data(), dst.data(), 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(dst[i], LineWant(set, src[i], dst0[i])) << set.name << " i=" << i;
        for (uint32_t M = 0; M < 256; ++M) {
            auto dstEx = dst0;
            set.blendLineEx(src.data(), dstEx.data(), 256, M);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(dstEx[i], LineExWant(set, src[i], dst0[i], M)) << set.name << " i=" << i << " M=" << M;
        }
    }
}

TEST_F(BlendSets, RunsOfNoPixelsTouchNothing)
{
    // Opaque and half-alpha sources, so any pixel written would change dst.
    const TColor32 src[4] = {0xFF000000, 0xFF000000, 0x80000000, 0xFF000000};
    for (const TestSet& set : kSets)
        for (int count : {0, -1, -4, -1000}) {
            TColor32 dst[4] = {1, 2, 3, 4};
            set.blendLine(src, dst, count);
            set.blendLineEx(src, dst, count, 255);
            EXPECT_EQ(dst[0], 1u);
            EXPECT_EQ(dst[1], 2u);
            EXPECT_EQ(dst[2], 3u);
            EXPECT_EQ(dst[3], 4u) << set.name << " count " << count;
        }
}

TEST_F(BlendSets, FloatingPointWorksAfterTheTwinSet)
{
    // The twin run, combine and Ex blend run first; MMX shares its registers with the x87 unit, so
    // MMX state left behind would show as wrong long double results.
    std::vector<TColor32> src = RandomColours(64, 1), dst = RandomColours(64, 2);
    M_BlendLine(src.data(), dst.data(), 64);
    M_BlendLineEx(src.data(), dst.data(), 64, 200);
    // volatile keeps the results and the arithmetic below from being folded away at compile time.
    volatile TColor32 c = M_CombineReg(src[0], dst[0], 77);
    c = M_BlendRegEx(c, dst[1], 99);
    // long double goes through the x87 unit, which shares its registers with MMX
    volatile long double a = 1.25L;
    volatile long double b = a * 3.0L + 0.5L;
    EXPECT_EQ(b, 4.25L);
    volatile double d = 0.1;
    EXPECT_DOUBLE_EQ(d * 10.0, 1.0);
}

// ---- Table, choice, start and end ----

TEST(AlphaTable, EntriesOnAnEightByteBoundaryInsideTheBlock)
{
    // 256 entries of 8 bytes sit inside a block of at least 2056 bytes, starting on an 8-byte
    // boundary fewer than 8 bytes past the block's start.
    GenAlphaTable();
    ASSERT_NE(AlphaTableMem, nullptr);
    const auto mem = reinterpret_cast<uintptr_t>(AlphaTableMem);
    const auto table = reinterpret_cast<uintptr_t>(AlphaTable);
    EXPECT_EQ(table % 8, 0u);
    EXPECT_GE(table, mem);
    EXPECT_LT(table - mem, 8u);
    EXPECT_LE(table + 256 * 8, mem + 2056);
    // Entry i holds the value i four times, once per channel.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(AlphaTable[4 * i + k], i) << i << "," << k;
    // AlphaBias is entry 128, at 128 * 8 = 1024 bytes into the table, so its four values are 128.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AlphaBias), table + 1024);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(AlphaBias[k], 128);
    FreeAlphaTable();
    EXPECT_EQ(AlphaTableMem, nullptr);
}

namespace {

class CpuFlags {
public:
    // Installs a hook that returns the given flags while the object lives; the destructor passes
    // nullptr to the same setter.
    explicit CpuFlags(uint32_t flags) { SetCpuFeatureFlagsHook([flags] { return flags; }); }
    ~CpuFlags() { SetCpuFeatureFlagsHook(nullptr); }
};

bool HoldsTwinSet()
{
    // True only when all eight BlendProcs pointers hold twin routines, so a set switched halfway
    // fails both this and HoldsPlainSet.
    const TBlendProcs& p = BlendProcs;
    return p.CombineReg == M_CombineReg && p.CombineMem == M_CombineMem && p.BlendReg == M_BlendReg &&
           p.BlendMem == M_BlendMem && p.BlendRegEx == M_BlendRegEx && p.BlendMemEx == M_BlendMemEx &&
           p.BlendLine == M_BlendLine && p.BlendLineEx == M_BlendLineEx;
}

bool HoldsPlainSet()
{
    const TBlendProcs& p = BlendProcs;
    return p.CombineReg == CombineReg && p.CombineMem == CombineMem && p.BlendReg == BlendReg &&
           p.BlendMem == BlendMem && p.BlendRegEx == BlendRegEx && p.BlendMemEx == BlendMemEx &&
           p.BlendLine == BlendLine && p.BlendLineEx == BlendLineEx;
}

} // namespace

TEST(SetupBlendFunctions, ChoosesBySetByTheMmxBit)
{
    // 0x00800000 is bit 23, the CPUID MMX bit; its neighbours, bit 22 and bit 24, alone, and every
    // other bit together, must not pick the twin set.
    const struct {
        uint32_t flags;
        bool mmx;
    } cases[] = {
        {0x00000000, false},
        {0x00800000, true},
        {0xFF7FFFFF, false},   // every other feature, no MMX
        {0xFFFFFFFF, true},
        {0x04800000, true},
        {0x00400000, false},
        {0x01000000, false},
    };
    for (const auto& c : cases) {
        CpuFlags cpu(c.flags);
        // Runs inside the scope of cpu, so it reads the faked flags.
        SetupBlendFunctions();
        EXPECT_EQ(HasMMX, c.mmx) << std::hex << c.flags;
        EXPECT_TRUE(c.mmx ? HoldsTwinSet() : HoldsPlainSet()) << std::hex << c.flags;
    }
}

TEST(BlendUnit, WithMmxBuildsTheTableOnceAndFreesItAtTheLastEnd)
{
    CpuFlags cpu(0x00800000);
    InitBlendUnit();
    EXPECT_TRUE(HasMMX);
    EXPECT_TRUE(HoldsTwinSet());
    // Kept to show that a second start and the first end reuse the same block.
    void* const block = AlphaTableMem;
    ASSERT_NE(block, nullptr);
    TColor32 px = 0;
    // Opaque white over 0 gives 0xFEFEFEFE, the twin result; the plain set would give 0xFFFFFFFF.
    BlendProcs.BlendMem(0xFFFFFFFF, px);   // the chosen set runs on the table
    EXPECT_EQ(px, 0xFEFEFEFEu);

    InitBlendUnit();   // a second start does nothing
    EXPECT_EQ(AlphaTableMem, block);
    // Starts and ends are counted: two starts need two ends before the table is freed.
    DoneBlendUnit();
    EXPECT_EQ(AlphaTableMem, block);
    DoneBlendUnit();
    EXPECT_EQ(AlphaTableMem, nullptr);
}

TEST(BlendUnit, WithoutMmxTakesThePlainSetAndNoTable)
{
    CpuFlags cpu(0xFF7FFFFF);
    InitBlendUnit();
    EXPECT_FALSE(HasMMX);
    EXPECT_TRUE(HoldsPlainSet());
    EXPECT_EQ(AlphaTableMem, nullptr);
    // The opaque foreground comes back exactly, which of the two sets only the plain one does.
    EXPECT_EQ(BlendProcs.BlendReg(0xFF102030, 0x80204060), 0xFF102030u);
    DoneBlendUnit();
    EXPECT_EQ(AlphaTableMem, nullptr);
}

#if defined(__x86_64__)
TEST(BlendUnit, EveryX86_64ProcessorReportsMmx)
{
    // No faked flags here: MMX is part of the x86-64 base instruction set, so the real feature bit
    // is set.
    InitBlendUnit();
    EXPECT_TRUE(HasMMX);
    EXPECT_NE(CpuFeatureFlags() & 0x00800000, 0u);
    DoneBlendUnit();
}
#endif

TEST(RectMeasures, GiveTheSizeWhateverTheEdgeOrder)
{
    const struct {
        TRect r;
        int width, height;
    } cases[] = {
        {{10, 5, 2, 5}, 8, 0},
        {{2, 0, 10, 7}, 8, 7},
        {{0, 9, 0, 1}, 0, 8},
        {{-3, -4, 3, 4}, 6, 8},
        {{0, 0, 0, 0}, 0, 0},
    };
    // Width and height are absolute differences: {10, 5, 2, 5} gives |2 - 10| = 8 and |5 - 5| = 0.
    for (const auto& c : cases) {
        EXPECT_EQ(RectWidth(c.r), c.width) << c.r.Left << "," << c.r.Right;
        EXPECT_EQ(RectHeight(c.r), c.height) << c.r.Top << "," << c.r.Bottom;
    }
}
