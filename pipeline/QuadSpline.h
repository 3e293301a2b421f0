#pragma once
// Cubic Bezier segments of a traced outline as TrueType's quadratic
// splines: a run of off-curve points between two on-curve end points, each
// pair of neighbouring off-curve points implying the on-curve point
// halfway between them.
#include <vector>

#include "platform/Types.h"

struct TPointF {
    double X = 0, Y = 0;
};

// How far, in font units, a spline may stray from its cubic: the off-curve
// points are whole units, so half a unit is lost to rounding alone, and a
// unit keeps the points few.
constexpr double kQuadTolerance = 1.0;

// The off-curve points, in whole units, of a quadratic spline from A to B
// (the cubic's end points P0 and P3 as whole units) that follows the cubic
// P0 P1 P2 P3 within Tolerance; the fewest that do, up to a bound beyond
// which a pathological cubic takes the bound's worth.
void CubicToQuadSpline(TPointF P0, TPointF P1, TPointF P2, TPointF P3, TPoint A, TPoint B, double Tolerance,
                       std::vector<TPoint>& OffCurve);

// The farthest that the spline A, OffCurve..., B lies from the cubic, each
// taken at the same share of its course: a bound on how far the one strays
// from the other.
double QuadSplineDeviation(TPointF P0, TPointF P1, TPointF P2, TPointF P3, TPoint A, TPoint B,
                           const std::vector<TPoint>& OffCurve);
