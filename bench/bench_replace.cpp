//   bench_replace   (no arguments)
//
// Cost of turning a contour string's "#" joins into line breaks, on a large
// and a small text with the same density of hits. A replacement that is
// linear in the text costs the same per byte on both; the ratio shows it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

// The small text is the floor: alternating with the large one, pair by pair,
// the ratio of their costs per byte shows whether the cost grows with the
// length of the text.
int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: bench_replace   (no arguments: it makes its own texts)\n");
        return 2;
    }
    const std::string big = ContourText(500001);     // 500,000 hits
    const std::string small = ContourText(62501);    // 62,500 hits
    size_t bigOut = 0, smallOut = 0;
    // Warm up caches and the allocator before measuring.
    BestSeconds(small, 3, smallOut);
    std::vector<double> perSmall, perBig, ratio;
    for (int pair = 0; pair < 5; ++pair) {
        perSmall.push_back(BestSeconds(small, 24, smallOut) / static_cast<double>(small.size()) * 1e9);
        perBig.push_back(BestSeconds(big, 3, bigOut) / static_cast<double>(big.size()) * 1e9);
        ratio.push_back(perBig.back() / perSmall.back());
    }
    std::printf("texts: %zu -> %zu bytes and %zu -> %zu bytes, 5 pairs\n", big.size(), bigOut, small.size(), smallOut);
    std::printf("ReplaceStr per byte, large text: %.2f ns min %.2f ns median; floor (small text) %.2f ns min %.2f ns "
                "median; ratio min %.2fx median %.2fx; target <= 1.5x\n",
                *std::min_element(perBig.begin(), perBig.end()), Median(perBig),
                *std::min_element(perSmall.begin(), perSmall.end()), Median(perSmall),
                *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
    return 0;
}
