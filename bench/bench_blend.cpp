// Pixels per second of BlendLine in the plain and the twin set over one
// 256 x 256 picture, for two kinds of source: alphas spread evenly (every
// pixel mixes, the plain set's alpha tests are unpredictable) and a
// glyph-like source (mostly fully clear or fully opaque, mixing only at
// the edges). The plain set is the floor; the ratio is twin / plain.
//
//   bench_blend [Google Benchmark options, e.g. --benchmark_filter=twin]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "toolkit/GrBlend.h"

namespace {

constexpr int kPixels = 256 * 256;

std::vector<TColor32> Source(bool glyphLike)
{
    std::mt19937 rng(42);
    std::vector<TColor32> v(kPixels);
    for (auto& c : v) {
        c = rng() & 0x00FFFFFF;
        uint32_t a = rng() & 0xFF;
        if (glyphLike) {
            const uint32_t r = rng() % 100;
            a = r < 60 ? 0 : r < 90 ? 255 : a;
        }
        c |= a << 24;
    }
    return v;
}

std::vector<TColor32> Background()
{
    std::mt19937 rng(7);
    std::vector<TColor32> v(kPixels);
    for (auto& c : v)
        c = rng();
    return v;
}

void Run(benchmark::State& state, TBlendLine line, bool glyphLike)
{
    const auto src = Source(glyphLike);
    auto dst = Background();
    for (auto _ : state) {
        line(src.data(), dst.data(), kPixels);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

BENCHMARK_CAPTURE(Run, plain_even_alpha, BlendLine, false);
BENCHMARK_CAPTURE(Run, twin_even_alpha, M_BlendLine, false);
BENCHMARK_CAPTURE(Run, plain_glyph_like, BlendLine, true);
BENCHMARK_CAPTURE(Run, twin_glyph_like, M_BlendLine, true);

// Pixels per second of one round of 200 pictures.
double Rate(TBlendLine line, const std::vector<TColor32>& src, std::vector<TColor32>& dst)
{
    constexpr int kRounds = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        line(src.data(), dst.data(), kPixels);
        benchmark::ClobberMemory();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(kRounds) * kPixels / s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Plain and twin taken in turn, so that both meet the same machine load.
void ComparePairs(const char* what, bool glyphLike)
{
    constexpr int kPairs = 7;
    const auto src = Source(glyphLike);
    auto dst = Background();
    std::vector<double> plain, twin, ratio;
    Rate(BlendLine, src, dst);   // warm up
    Rate(M_BlendLine, src, dst);
    for (int p = 0; p < kPairs; ++p) {
        plain.push_back(Rate(BlendLine, src, dst));
        twin.push_back(Rate(M_BlendLine, src, dst));
        ratio.push_back(twin.back() / plain.back());
    }
    std::printf("BlendLine 256x256, %s: plain (floor) min %.0f / median %.0f Mpixel/s; twin min %.0f / median %.0f "
                "Mpixel/s; ratio twin/plain min %.2f / median %.2f (target > 1)\n",
                what, *std::min_element(plain.begin(), plain.end()) / 1e6, Median(plain) / 1e6,
                *std::min_element(twin.begin(), twin.end()) / 1e6, Median(twin) / 1e6,
                *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
}

} // namespace

int main(int argc, char** argv)
{
    GenAlphaTable();
    benchmark::Initialize(&argc, argv);
    // Only Google Benchmark's own options (--benchmark_filter=... and so on).
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ComparePairs("alphas spread evenly", false);
    ComparePairs("glyph-like alphas", true);
    FreeAlphaTable();
    return 0;
}
