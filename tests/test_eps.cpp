#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "pipeline/QuadSpline.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

TStringList Lines(const std::vector<std::string>& v)
{
    TStringList l;
    for (const auto& s : v)
        l.Add(s);
    return l;
}

std::vector<std::string> Of(const TStrings& l) { return l.Lines(); }

struct EpsCase {
    std::vector<std::string> eps;
    std::vector<std::string> contours;
};

TEST(ParseEpsPath, Table)
{
    const EpsCase cases[] = {
        {{"10 20 moveto", "5 0 rlineto", "0 -10 rlineto", "closepath"}, {"10,236#15,236#15,246"}},
        // A curve becomes a quadratic spline: its off-curve point, then its
        // end point on the curve, where it leaves the current point (15, 26).
        {{"10 20 moveto", "1 2 3 4 5 6 rcurveto", "closepath"}, {"10,236#-12,233#15,230"}},
        {{"10 20 moveto", "1 2 3 4 5 6 rcurveto", "1 0 rlineto", "closepath"}, {"10,236#-12,233#15,230#16,230"}},
        {{"10 20 moveto", "5 0 rlineto", "closepath", "closepath"}, {"10,236#15,236", "10,236#15,236"}},
        {{"10 20 moveto", "5 0 rlineto", "closepath", "0 5 rlineto", "closepath"},
         {"10,236#15,236", "10,236#15,236#15,231"}},
        {{"10 20 moveto", "5 0 rlineto"}, {}},
        {{"10 20 rmoveto", "5 0 rlineto", "closepath"}, {"10,236#15,236"}},
        {{"10 20 moveto", "10 20 lineto", "1 2 3 4 5 6 curveto", "1 1 MOVETO", "closepath"}, {"10,236"}},
        {{"closepath"}, {""}},
        // A second path starts afresh; an unclosed path before it is dropped.
        {{"1 1 moveto", "1 0 rlineto", "3 4 moveto", "0 1 rlineto", "closepath"}, {"3,252#3,251"}},
        // Comments and other operators are passed over; the operands are the
        // leading fields, however many blanks part them.
        {{"%!PS-Adobe-3.0 EPSF-3.0", "%%BoundingBox: 0 0 256 256", "0 setgray", "64  192   moveto",
          "0 -32 rlineto", "closepath", "fill"},
         {"64,64#64,96"}},
        // Non-numeric operands read as 0; a prologue definition holding
        // "moveto" moves to the origin.
        {{"/m { moveto } bind def", "a b rlineto", "closepath"}, {"0,256#0,256"}},
        // An operator word in another case still takes the operands, but only
        // the lower-case word acts.
        {{"5 5 moveto", "1 1 RLINETO", "closepath"}, {"5,251"}},
        // The marking relies on non-negative x: on-curve at a negative x reads
        // as off-curve, off-curve at a negative x as on-curve.
        {{"-3 0 moveto", "3 0 0 0 3 0 rcurveto", "closepath"}, {"-3,256#2,256#0,256"}},
        {{"300 300 moveto", "closepath"}, {"300,-44"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.eps));
        TStringList out;
        out.Add("stale");
        ParseEpsPath(Lines(c.eps), out);
        EXPECT_EQ(Of(out), c.contours);
    }
}

TEST(ParseEpsPath, ContoursBeforeTheFirstMoveBeginWithASeparator)
{
    TStringList out;
    ParseEpsPath(Lines({"5 0 rlineto", "closepath"}), out);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out[0].rfind("#", 0), 0u);
}

TEST(ParseEpsPath, OperandThatIsNoIntegerRaisesAndLeavesNoContours)
{
    for (const auto& eps : std::vector<std::vector<std::string>>{
             {"10 20 moveto", "5 0.5 rlineto", "closepath"},
             {"1 1 moveto", "closepath", "1-2 0 rlineto", "closepath"},
             {"1 1 moveto", "1 2 3 4 5.5 6 rcurveto"},
         }) {
        SCOPED_TRACE(testing::PrintToString(eps));
        TStringList out;
        out.Add("stale");
        EXPECT_THROW(ParseEpsPath(Lines(eps), out), EConvertError);
        EXPECT_EQ(out.Count(), eps[1] == "closepath" ? 1 : 0);
    }
}

TEST(ParseEpsPath, HugeCoordinatesWrapInsteadOfOverflowing)
{
    TStringList out;
    ParseEpsPath(Lines({"2147483647 -2147483648 moveto", "1 -1 rlineto", "closepath"}), out);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out[0], "2147483647,-2147483392#-2147483648,-2147483391");
}

struct SimplifyCase {
    std::vector<std::string> in;
    std::vector<std::string> out;
};

TEST(SimplifyPointList, Table)
{
    const SimplifyCase cases[] = {
        {{"0,0", "0,10", "0,20", "0,30"}, {"0,0", "0,30"}},
        {{"0,0", "10,0", "20,0", "20,10"}, {"0,0", "20,0", "20,10"}},
        {{"0,0", "0,10", "-5,20"}, {"0,0", "0,10", "-5,20"}},
        {{"0,0", "10,10", "20,20"}, {"0,0", "10,10", "20,20"}},
        {{"5,5", "5,5", "5,9"}, {"5,5", "5,9"}},
        {{"0,0", "5,0"}, {"0,0", "5,0"}},
        {{"0,0"}, {"0,0"}},
        {{}, {}},
        // A point after an off-curve point stays; so does the off-curve point.
        {{"-1,0", "0,0", "0,5", "0,9"}, {"-1,0", "0,0", "0,9"}},
        // Prev is the last point kept, so a corner ends the run.
        {{"0,0", "0,5", "0,9", "5,9", "9,9", "9,0"}, {"0,0", "0,9", "9,9", "9,0"}},
        // The seam is not looked at: the first and last points always stay.
        {{"0,5", "0,0", "9,0", "9,5", "0,5"}, {"0,5", "0,0", "9,0", "9,5", "0,5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        TStringList l = Lines(c.in);
        const int last = SimplifyPointList(l);
        EXPECT_EQ(Of(l), c.out);
        if (c.in.size() >= 3) {
            EXPECT_EQ(last, static_cast<int>(c.out.size()) - 1);
        }
    }
}

// A real outline as the tracer writes it, read and thinned the way the TTX
// writer does it.
TEST(ParseEpsPath, TracedSquareFixture)
{
    TStringList eps;
    eps.LoadFromFile(KQ_TEST_DATA_DIR "/eps/square.eps");
    TStringList contours;
    ParseEpsPath(eps, contours);
    ASSERT_EQ(contours.Count(), 1);
    EXPECT_EQ(contours[0], "64,64#64,96#128,96#192,96#192,64#192,32#128,32#64,32#64,64");
    TStringList points;
    std::string s = contours[0];
    for (size_t p; (p = s.find('#')) != std::string::npos; s.erase(0, p + 1))
        points.Add(s.substr(0, p));
    points.Add(s);
    SimplifyPointList(points);
    EXPECT_EQ(Of(points), (std::vector<std::string>{"64,64", "64,96", "192,96", "192,32", "64,32", "64,64"}));
}

} // namespace

// The list routine has no file to name.
TEST(ParseEpsPath, BeyondTheLimitOfPointsRaises)
{
    TStringList lines = Lines({"0 0 moveto"});
    for (int i = 0; i < 1415; ++i) {
        lines.Add("1 1 rlineto");
        lines.Add("closepath");
    }
    TStringList out;
    EXPECT_THROW(ParseEpsPath(lines, out), EInOutError);
}

// An operand that is no integer ends the outline frame check and the TTX
// stage alike with the conversion error, which names the outline file as
// the user finds it on this system.
TEST(OutlineFile, OperandThatIsNoIntegerNamesTheFile)
{
    const std::string kTemplate = ReadNative(std::string(KQ_SOURCE_DIR) + "/program/tool/kq2012gtbl.dat");
    for (const bool frameCheck : {true, false}) {
        SCOPED_TRACE(frameCheck ? "frame check" : "TTX stage");
        TempProgramFolder f;
        WriteNative(f.Native("tool/kq2012gdat.dat"), "1=x,a,a,t\r\n");
        WriteNative(f.Native("tool/kq2012gtbl.dat"), kTemplate);
        WriteNative(f.Native("pic/a.eps"), "10 20 moveto\n5 1.5 rlineto\nclosepath\n");
        TMemoryMemo memo;
        try {
            if (frameCheck)
                CheckVecFrame(f.Win() + "pic\\", memo);
            else
                WriteTtx("data\\kq2012.ttx", memo);
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            if (frameCheck)
                EXPECT_TRUE(dynamic_cast<const EConvertError*>(&e)) << e.Message();
            EXPECT_NE(e.Message().find("'1.5' is not a valid integer value"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("\"" + f.Native("pic/a.eps") + "\""), std::string::npos) << e.Message();
        }
    }
}

namespace {

TPoint Rounded(TPointF p) { return {static_cast<int>(std::lround(p.X)), static_cast<int>(std::lround(p.Y))}; }

// The spline A, Q..., B as TrueType draws it: many points along it.
std::vector<TPointF> SplinePoints(TPoint A, const std::vector<TPoint>& Q, TPoint B)
{
    std::vector<TPointF> out;
    const size_t n = Q.size();
    auto f = [](TPoint p) { return TPointF{static_cast<double>(p.X), static_cast<double>(p.Y)}; };
    for (size_t i = 0; i < n; ++i) {
        const TPointF s = i == 0 ? f(A) : TPointF{(Q[i - 1].X + Q[i].X) / 2.0, (Q[i - 1].Y + Q[i].Y) / 2.0};
        const TPointF e = i + 1 == n ? f(B) : TPointF{(Q[i].X + Q[i + 1].X) / 2.0, (Q[i].Y + Q[i + 1].Y) / 2.0};
        for (int k = 0; k <= 200; ++k) {
            const double u = k / 200.0, v = 1 - u;
            out.push_back({v * v * s.X + 2 * u * v * Q[i].X + u * u * e.X, v * v * s.Y + 2 * u * v * Q[i].Y + u * u * e.Y});
        }
    }
    return out;
}

std::vector<TPointF> CubicPoints(TPointF P0, TPointF P1, TPointF P2, TPointF P3)
{
    std::vector<TPointF> out;
    for (int k = 0; k <= 2000; ++k) {
        const double t = k / 2000.0, s = 1 - t;
        out.push_back({s * s * s * P0.X + 3 * s * s * t * P1.X + 3 * s * t * t * P2.X + t * t * t * P3.X,
                       s * s * s * P0.Y + 3 * s * s * t * P1.Y + 3 * s * t * t * P2.Y + t * t * t * P3.Y});
    }
    return out;
}

// How far the farthest point of one curve lies from the other, both ways.
double Apart(const std::vector<TPointF>& A, const std::vector<TPointF>& B)
{
    auto oneWay = [](const std::vector<TPointF>& from, const std::vector<TPointF>& to) {
        double worst = 0;
        for (const TPointF& p : from) {
            double best = 1e300;
            for (const TPointF& q : to)
                best = std::min(best, std::hypot(p.X - q.X, p.Y - q.Y));
            worst = std::max(worst, best);
        }
        return worst;
    };
    return std::max(oneWay(A, B), oneWay(B, A));
}

} // namespace

// Every cubic comes out as a spline between its own end points (on the
// curve, in whole units) that strays from it by no more than the
// tolerance, with no more points than it needs.
TEST(CubicToQuadSpline, WithinTheToleranceBetweenItsEndPoints)
{
    const struct {
        const char* What;
        TPointF P[4];
        size_t MaxOff;
    } cases[] = {
        {"straight", {{0, 0}, {100, 1}, {200, -1}, {300, 0}}, 1},
        {"a quarter circle", {{0, 0}, {0, 55.2}, {44.8, 100}, {100, 100}}, 3},
        {"S-shaped", {{0, 0}, {300, 0}, {0, 300}, {300, 300}}, 12},
        {"cusp", {{0, 0}, {200, 100}, {0, 100}, {200, 0}}, 32},
        {"tiny", {{10.3, 10.3}, {10.5, 10.9}, {11.1, 11.2}, {11.6, 11.4}}, 1},
        {"a glyph's stroke end", {{490, 921}, {467.2, 910.4}, {452, 876}, {462, 831}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TPoint a = Rounded(c.P[0]), b = Rounded(c.P[3]);
        std::vector<TPoint> q;
        CubicToQuadSpline(c.P[0], c.P[1], c.P[2], c.P[3], a, b, kQuadTolerance, q);
        ASSERT_GE(q.size(), 1u);
        EXPECT_LE(q.size(), c.MaxOff);
        EXPECT_LE(Apart(SplinePoints(a, q, b), CubicPoints(c.P[0], c.P[1], c.P[2], c.P[3])), kQuadTolerance);
        EXPECT_LE(QuadSplineDeviation(c.P[0], c.P[1], c.P[2], c.P[3], a, b, q), kQuadTolerance);
    }
}

// An outline in tenths of a pixel: the points land on whole pixels, a
// curve's end on the curve.
TEST(ParseEpsPath, TracerUnitFinerThanAPixel)
{
    const EpsCase cases[] = {
        {{"save", "0.100000 0.100000 scale", "0 setgray", "104 196 moveto", "50 0 rlineto", "0 -101 rlineto",
          "closepath", "fill"},
         {"10,236#15,236#15,246"}},
        // The current point keeps the tenths: three steps of 0.4 make 1.2.
        {{"0.1 0.1 scale", "0 0 moveto", "4 0 rlineto", "4 0 rlineto", "4 0 rlineto", "closepath"},
         {"0,256#0,256#1,256#1,256"}},
        // An arch 7.5 pixels high: one off-curve point, its arch as high as
        // the cubic's.
        {{"0.1 0.1 scale", "100 200 moveto", "0 100 100 100 100 0 rcurveto", "closepath"},
         {"10,236#-15,221#20,236"}},
        // A scale that is no positive number leaves whole pixels.
        {{"0 0 scale", "-1 1 scale", "a 1 scale", "10 20 moveto", "5 0 rlineto", "closepath"}, {"10,236#15,236"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.eps));
        TStringList out;
        ParseEpsPath(Lines(c.eps), out);
        EXPECT_EQ(Of(out), c.contours);
    }
}
