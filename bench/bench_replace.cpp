// Cost of turning a contour string's "#" joins into line breaks, on a large
// and a small text with the same density of hits. A replacement that is
// linear in the text costs the same per byte on both; the ratio shows it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "toolkit/mq3sys_strings.h"

namespace {

// Points "x,y" joined by "#", as the outline reader writes them; a negative
// x marks an off-curve point.
std::string ContourText(size_t points)
{
    std::mt19937 rng(7);
    std::string s;
    s.reserve(points * 9);
    for (size_t i = 0; i < points; ++i) {
        if (i)
            s += '#';
        const int x = static_cast<int>(rng() % 256);
        s += (rng() % 4 == 0 ? "-" : "") + std::to_string(x) + "," + std::to_string(rng() % 256);
    }
    return s;
}

double BestSeconds(const std::string& text, int rounds, size_t& outSize)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string out = ReplaceStr(text, "#", "\r\n");
        const auto t1 = std::chrono::steady_clock::now();
        outSize = out.size();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main()
{
    const std::string big = ContourText(500001);     // 500,000 hits
    const std::string small = ContourText(62501);    // 62,500 hits
    size_t bigOut = 0, smallOut = 0;
    // Warm up caches and the allocator before measuring.
    BestSeconds(small, 3, smallOut);
    const double tBig = BestSeconds(big, 15, bigOut);
    const double tSmall = BestSeconds(small, 60, smallOut);
    const double perByteBig = tBig / static_cast<double>(big.size());
    const double perByteSmall = tSmall / static_cast<double>(small.size());
    std::printf("large: %zu bytes -> %zu bytes, %.3f ms, %.2f ns/byte\n", big.size(), bigOut, tBig * 1e3,
                perByteBig * 1e9);
    std::printf("small: %zu bytes -> %zu bytes, %.3f ms, %.2f ns/byte\n", small.size(), smallOut, tSmall * 1e3,
                perByteSmall * 1e9);
    std::printf("per-byte cost ratio large/small: %.2f (target <= 1.5)\n", perByteBig / perByteSmall);
    return 0;
}
