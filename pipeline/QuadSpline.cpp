/*
 * Turns a cubic into a TrueType quadratic spline by cutting its parameter range into n equal
 * pieces, giving each piece one rounded control point, and raising n from 1 until Deviation finds
 * the spline within Tolerance or n reaches kMaxPieces. Deviation rebuilds the implied on-curve
 * midpoints and compares spline and cubic at equal parameter shares.
 */
#include "pipeline/QuadSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A cubic that needs more pieces than this is no glyph's: it keeps them.
constexpr int kMaxPieces = 32;
// Places per piece where the spline is held against the cubic.
constexpr int kSamples = 12;

struct Cubic {
    TPointF P0, P1, P2, P3;

    TPointF At(double t) const
    {
        // Bernstein weights: t = 0 gives P0 and t = 1 gives P3.
        const double s = 1 - t;
        const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
        return {a * P0.X + b * P1.X + c * P2.X + d * P3.X, a * P0.Y + b * P1.Y + c * P2.Y + d * P3.Y};
    }
    TPointF Slope(double t) const
    {
        // The derivative of At, used by PieceControl for the tangents at a piece's ends.
        const double s = 1 - t;
        const double a = 3 * s * s, b = 6 * s * t, c = 3 * t * t;
        return {a * (P1.X - P0.X) + b * (P2.X - P1.X) + c * (P3.X - P2.X),
                a * (P1.Y - P0.Y) + b * (P2.Y - P1.Y) + c * (P3.Y - P2.Y)};
    }
};

TPointF F(TPoint p) { return {static_cast<double>(p.X), static_cast<double>(p.Y)}; }
TPointF Mid(TPointF a, TPointF b) { return {(a.X + b.X) / 2, (a.Y + b.Y) / 2}; }

int RoundToInt(double v)
{
    const double lim = std::numeric_limits<int>::max();
    // NaN fails both comparisons and so gives the negative bound; the clamps keep lround within
    // int.
    if (!(v > -lim))
        return -std::numeric_limits<int>::max();
    if (!(v < lim))
        return std::numeric_limits<int>::max();
    return static_cast<int>(std::lround(v));
}

// The one control point of a quadratic that best stands for the cubic's
// piece from T0 to T1: where the tangents at its ends would meet for a
// cubic that is a quadratic.
TPoint PieceControl(const Cubic& C, double T0, double T1)
{
    // b and c are the inner control points of the cubic cut down to T0..T1, each end's tangent
    // scaled by a third of the span.
    const double h = (T1 - T0) / 3;
    const TPointF a = C.At(T0), d = C.At(T1);
    const TPointF s0 = C.Slope(T0), s1 = C.Slope(T1);
    const TPointF b{a.X + h * s0.X, a.Y + h * s0.Y};
    const TPointF c{d.X - h * s1.X, d.Y - h * s1.Y};
    // For a cubic raised from a quadratic with control Q, b = (a+2Q)/3 and c = (d+2Q)/3, so 3(b+c)
    // − a − d = 4Q and Q comes back exactly.
    return {RoundToInt((3 * (b.X + c.X) - a.X - d.X) / 4), RoundToInt((3 * (b.Y + c.Y) - a.Y - d.Y) / 4)};
}

double Deviation(const Cubic& C, TPoint A, TPoint B, const TPoint* Q, int N)
{
    double worst = 0;
    for (int i = 0; i < N; ++i) {
        const TPointF s = i == 0 ? F(A) : Mid(F(Q[i - 1]), F(Q[i]));
        const TPointF e = i == N - 1 ? F(B) : Mid(F(Q[i]), F(Q[i + 1]));
        const TPointF q = F(Q[i]);
        for (int k = 0; k <= kSamples; ++k) {
            const double u = static_cast<double>(k) / kSamples, v = 1 - u;
            const double x = v * v * s.X + 2 * u * v * q.X + u * u * e.X;
            const double y = v * v * s.Y + 2 * u * v * q.Y + u * u * e.Y;
            // Piece i at share u matches the cubic at (i+u)/N; with N = 2 and u = 0.5, that is t =
            // 0.25.
            const TPointF c = C.At((i + u) / N);
            worst = std::max(worst, std::hypot(x - c.X, y - c.Y));
        }
    }
    return worst;
}

} // namespace

void CubicToQuadSpline(TPointF P0, TPointF P1, TPointF P2, TPointF P3, TPoint A, TPoint B, double Tolerance,
                       std::vector<TPoint>& OffCurve)
{
    const Cubic c{P0, P1, P2, P3};
    TPoint q[kMaxPieces];
    int n = 1;
    for (;; ++n) {
        for (int i = 0; i < n; ++i)
            q[i] = PieceControl(c, static_cast<double>(i) / n, static_cast<double>(i + 1) / n);
        // At 32 pieces the spline is kept even when it strays beyond Tolerance.
        if (n == kMaxPieces || Deviation(c, A, B, q, n) <= Tolerance)
            break;
    }
    OffCurve.assign(q, q + n);
}

double QuadSplineDeviation(TPointF P0, TPointF P1, TPointF P2, TPointF P3, TPoint A, TPoint B,
                           const std::vector<TPoint>& OffCurve)
{
    // An empty list has no spline to measure.
    if (OffCurve.empty())
        return 0;
    return Deviation(Cubic{P0, P1, P2, P3}, A, B, OffCurve.data(), static_cast<int>(OffCurve.size()));
}
