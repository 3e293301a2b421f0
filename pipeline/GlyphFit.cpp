#include "pipeline/GlyphFit.h"

#include <algorithm>

#include "platform/FontLookup.h"
#include "platform/GR32.h"

namespace {

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

// The union of the texts' ink at Ppem; false when none has ink.
bool InkUnion(const std::vector<std::string>& Texts, const std::string& FontName, int Ppem, TInkBounds& U)
{
    bool any = false;
    TInkBounds b;
    for (const std::string& t : Texts) {
        if (!TextInkBounds(FontName, Ppem, t, b))
            continue;
        if (!any) {
            U = b;
            any = true;
            continue;
        }
        U.XMin = std::min(U.XMin, b.XMin);
        U.YMin = std::min(U.YMin, b.YMin);
        U.XMax = std::max(U.XMax, b.XMax);
        U.YMax = std::max(U.YMax, b.YMax);
    }
    return any;
}

// The whole-pixel pen starts at which [Min, Max] (1/64 pixel) stays within
// 0 ... Side: the outline may touch an edge, never pass it.
struct TRange {
    long long Lo, Hi;
    bool Empty() const { return Lo > Hi; }
};
TRange StartsWithin(long long Min, long long Max, int Side)
{
    return {CeilDiv(-Min, 64), FloorDiv(64LL * Side - Max, 64)};
}

bool Fits(const TInkBounds& U, int Side)
{
    return !StartsWithin(U.XMin, U.XMax, Side).Empty() && !StartsWithin(U.YMin, U.YMax, Side).Empty();
}

} // namespace

bool FitDrawingToPicture(const std::vector<std::string>& Texts, const std::string& FontName, int Side,
                         TDrawingFit& Fit)
{
    FontFace* font = FaceFor(FontName);
    if (!font || Side <= 0)
        return false;
    TInkBounds u;
    if (!InkUnion(Texts, FontName, Side, u))
        return false;
    // Sizes go by whole points; the ink grows with the size, so a first
    // guess from the ink at Side pixels per em is refined a point at a time.
    auto ppemOf = [&](int size) { return font->PixelsPerEm(size); };
    auto fitsAt = [&](int size, TInkBounds& at) {
        return InkUnion(Texts, FontName, ppemOf(size), at) && Fits(at, Side);
    };
    const long long extent = std::max({u.XMax - u.XMin, u.YMax - u.YMin, 1LL});
    const long long guessPpem = std::max(1LL, 64LL * Side * Side / extent);
    constexpr int kMaxSize = 0xFFFF * 72 / 96;
    int size = static_cast<int>(std::clamp<long long>(guessPpem * 72 / 96, 1, kMaxSize));
    TInkBounds at;
    bool fits = fitsAt(size, at);
    while (!fits && size > 1)
        fits = fitsAt(--size, at);
    if (!fits)
        return false;
    TInkBounds next;
    while (size < kMaxSize && fitsAt(size + 1, next)) {
        ++size;
        at = next;
    }

    Fit.Size = size;
    Fit.Ppem = ppemOf(size);
    font->SetPixelsPerEm(Fit.Ppem);
    // The ink centred in the room it leaves, rounded toward the top left.
    const TRange xs = StartsWithin(at.XMin, at.XMax, Side);
    const TRange ys = StartsWithin(at.YMin, at.YMax, Side);
    const long long pen = xs.Lo + (xs.Hi - xs.Lo) / 2;
    const long long baseUp = ys.Hi - (ys.Hi - ys.Lo) / 2;   // baseline, rows above the bottom edge
    const long long baseRow = Side - baseUp;
    Fit.X0 = static_cast<int>(pen);
    Fit.Y0 = static_cast<int>(baseRow - font->ascender);
    Fit.Xsp = static_cast<int>(-pen);
    Fit.Ysp = static_cast<int>(-baseUp);
    return true;
}
