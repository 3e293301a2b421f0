/*
 * Tells whether any two contours of a glyph share a point. ContoursMeet splits the points at Ends
 * and has Flatten turn each closed contour into straight lines, growing that contour's bounding
 * box through AddSeg. For each pair of non-empty contours whose boxes meet, LinesIn gathers each
 * contour's lines that reach into the other's box. Pairs of those lines whose own boxes meet then
 * get the exact test, SegsMeet. The first shared point found ends the search with true.
 */
#include "pipeline/ContourOverlap.h"

#include <algorithm>

namespace {

struct Pt {
    double X, Y;
};

struct Seg {
    Pt A, B;
    double MinX, MinY, MaxX, MaxY;
};

struct Box {
    // A new box is empty (MaxX below MinX), which AddSeg checks so that the first line sets it
    // outright.
    double MinX = 0, MinY = 0, MaxX = -1, MaxY = -1;
    bool Meets(double x0, double y0, double x1, double y1) const
    {
        // Closed intervals: boxes that only touch along an edge or at a corner still meet.
        return x0 <= MaxX && MinX <= x1 && y0 <= MaxY && MinY <= y1;
    }
    bool Meets(const Box& o) const { return Meets(o.MinX, o.MinY, o.MaxX, o.MaxY); }
};

// The quarters of a quadratic piece land on sixteenths, which doubles hold
// exactly, so the tests below see the same points every time.
constexpr int kPieceLines = 4;

void AddSeg(std::vector<Seg>& S, Box& B, Pt a, Pt b)
{
    Seg s{a, b, std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
    if (B.MaxX < B.MinX) {
        B = {s.MinX, s.MinY, s.MaxX, s.MaxY};
    } else {
        B.MinX = std::min(B.MinX, s.MinX);
        B.MinY = std::min(B.MinY, s.MinY);
        B.MaxX = std::max(B.MaxX, s.MaxX);
        B.MaxY = std::max(B.MaxY, s.MaxY);
    }
    S.push_back(s);
}

// The lines of one contour, closed, as TrueType reads its points: two
// off-curve points in a row imply the on-curve point halfway.
void Flatten(const TPoint* P, size_t N, std::vector<Seg>& S, Box& B)
{
    if (N == 0)
        return;
    // Indices wrap modulo N, so the point after the last is the contour's first. A negative x
    // marks an off-curve point, and x = 0 counts as on the curve.
    auto on = [&](size_t i) { return P[i % N].X >= 0; };
    auto at = [&](size_t i) {
        const TPoint& p = P[i % N];
        // An off-curve point's x is stored negated; it is turned back to its positive value here.
        return Pt{p.X < 0 ? -static_cast<double>(p.X) : static_cast<double>(p.X), static_cast<double>(p.Y)};
    };
    auto mid = [](Pt a, Pt b) { return Pt{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
    size_t first = 0;
    while (first < N && !on(first))
        ++first;
    Pt start;
    size_t i;
    // With N == 1, at(1) wraps to at(0), so the start is that single point.
    if (first == N) {   // no point on the curve: start halfway between the first two
        start = mid(at(0), at(1));
        i = 0;
    } else {
        start = at(first);
        i = first;
    }
    Pt cur = start;
    // k walks the N points after the start index i, so k == N is the start's own index again.
    for (size_t k = 1; k <= N; ++k) {
        const size_t j = i + k;
        if (on(j)) {
            AddSeg(S, B, cur, at(j));
            cur = at(j);
            continue;
        }
        const Pt c = at(j);
        const bool last = k == N;
        // Worked example: with cur (0,0), c (4,8) and an on-curve next point (8,0), the end is
        // (8,0). At q = 1 (t = 0.25, u = 0.75) the first point is x = 2·0.1875·4 + 0.0625·8 = 2
        // and y = 2·0.1875·8 = 3.
        const Pt end = last ? start : on(j + 1) ? at(j + 1) : mid(c, at(j + 1));
        Pt prev = cur;
        for (int q = 1; q <= kPieceLines; ++q) {
            const double t = static_cast<double>(q) / kPieceLines, u = 1 - t;
            const Pt p{u * u * cur.X + 2 * u * t * c.X + t * t * end.X, u * u * cur.Y + 2 * u * t * c.Y + t * t * end.Y};
            AddSeg(S, B, prev, p);
            prev = p;
        }
        cur = end;
        // The on-curve end was already reached by the curve, so it is skipped rather than drawn
        // again as a zero-length line.
        if (!last && on(j + 1))
            ++k;
    }
    // A closing line is added only when the walk ended somewhere other than the start.
    if (cur.X != start.X || cur.Y != start.Y)
        AddSeg(S, B, cur, start);
}

int Side(Pt a, Pt b, Pt c)
{
    const double v = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
    // The sign of the cross product: 1 or -1 for the two sides of line a→b, and 0 when c lies on
    // that line.
    return (v > 0) - (v < 0);
}

bool Within(const Seg& s, Pt p) { return p.X >= s.MinX && p.X <= s.MaxX && p.Y >= s.MinY && p.Y <= s.MaxY; }

// Whether two closed lines share a point.
bool SegsMeet(const Seg& a, const Seg& b)
{
    const int d1 = Side(a.A, a.B, b.A), d2 = Side(a.A, a.B, b.B);
    const int d3 = Side(b.A, b.B, a.A), d4 = Side(b.A, b.B, a.B);
    // A proper crossing: each line's ends lie strictly on opposite sides of the other line.
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    // Touching and collinear cases: an end point on the other line's carrier and inside that
    // line's box lies on the line itself.
    return (d1 == 0 && Within(a, b.A)) || (d2 == 0 && Within(a, b.B)) || (d3 == 0 && Within(b, a.A)) ||
           (d4 == 0 && Within(b, a.B));
}

void LinesIn(const std::vector<Seg>& S, const Box& B, std::vector<const Seg*>& Out)
{
    Out.clear();
    for (const Seg& s : S)
        if (B.Meets(s.MinX, s.MinY, s.MaxX, s.MaxY))
            Out.push_back(&s);
}

} // namespace

bool ContoursMeet(const std::vector<TPoint>& Points, const std::vector<uint32_t>& Ends)
{
    const size_t n = Ends.size();
    // Fewer than two contours have no pair that could meet.
    if (n < 2)
        return false;
    std::vector<std::vector<Seg>> lines(n);
    std::vector<Box> boxes(n);
    size_t begin = 0;
    for (size_t c = 0; c < n; ++c) {
        // Ends[c] - begin is the contour's point count. Ends must not decrease and must stay
        // within Points.
        Flatten(Points.data() + begin, Ends[c] - begin, lines[c], boxes[c]);
        begin = Ends[c];
    }
    std::vector<const Seg*> a, b;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (lines[i].empty() || lines[j].empty() || !boxes[i].Meets(boxes[j]))
                continue;
            // Only lines that reach into the other contour's box can meet it; when there are none,
            // the second list is not built.
            LinesIn(lines[i], boxes[j], a);
            if (a.empty())
                continue;
            LinesIn(lines[j], boxes[i], b);
            for (const Seg* s : a)
                for (const Seg* t : b)
                    if (s->MinX <= t->MaxX && t->MinX <= s->MaxX && s->MinY <= t->MaxY && t->MinY <= s->MaxY &&
                        SegsMeet(*s, *t))
                        return true;
        }
    return false;
}
