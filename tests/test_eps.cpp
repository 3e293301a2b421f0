#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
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
