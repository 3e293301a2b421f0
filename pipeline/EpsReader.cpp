#include <cstdint>

#include "pipeline/GlyphPipeline.h"
#include "toolkit/mq3sys_codes.h"
#include "toolkit/mq3sys_folders.h"
#include "toolkit/mq3sys_strings.h"

namespace {

// Sums of outline coordinates wrap around like the 32-bit integers of the
// file format's origin, instead of overflowing.
int Add32(int a, int b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int Neg32(int a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

void AppendPoint(std::string& contour, int x, int y, bool offCurve)
{
    contour += IntToStrTrim(offCurve ? Neg32(x) : x);
    contour += ',';
    contour += IntToStrTrim(Add32(256, Neg32(y)));
}

} // namespace

void ParseEpsPath(const TStrings& Lines, TStrings& Contours)
{
    const int count = Lines.Count();
    Contours.Clear();
    std::string current;
    int cx = 0, cy = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& l = Lines[i];
        std::string w = l;
        int a = 0, b = 0;
        if (MatchPatternList("moveto|rlineto|rcurveto", l) > 0) {
            a = SplitFirstInt(" ", w);
            b = SplitFirstInt(" ", w);
        }
        if (l.find("moveto") != std::string::npos) {
            cx = a;
            cy = b;
            current.clear();
            AppendPoint(current, cx, cy, false);
        }
        if (l.find("rlineto") != std::string::npos) {
            cx = Add32(cx, a);
            cy = Add32(cy, b);
            current += '#';
            AppendPoint(current, cx, cy, false);
        }
        if (l.find("rcurveto") != std::string::npos) {
            current += '#';
            AppendPoint(current, Add32(cx, a), Add32(cy, b), true);
            const int c = SplitFirstInt(" ", w);
            const int d = SplitFirstInt(" ", w);
            current += '#';
            AppendPoint(current, Add32(cx, c), Add32(cy, d), true);
            const int e = SplitFirstInt(" ", w);
            const int f = SplitFirstInt(" ", w);
            cx = Add32(cx, e);
            cy = Add32(cy, f);
            current += '#';
            AppendPoint(current, cx, cy, true);
        }
        if (l.find("closepath") != std::string::npos)
            Contours.Add(current);
    }
}

int SimplifyPointList(TStrings& Points)
{
    const int count = Points.Count();
    if (count < 3)
        return count - 1;
    TStringList out;
    out.Add(Points[0]);
    TPoint prev = StrToPointXY(Points[0]);
    TPoint next = StrToPointXY(Points[1]);
    for (int i = 1; i < count - 1; ++i) {
        const TPoint cur = next;
        next = StrToPointXY(Points[i + 1]);
        const bool inRun = cur.X >= 0 && prev.X >= 0 && next.X >= 0 &&
                           ((SamePointX(cur, prev) && SamePointX(cur, next)) ||
                            (SamePointY(cur, prev) && SamePointY(cur, next)));
        if (!inRun) {
            out.Add(Points[i]);
            prev = cur;
        }
    }
    out.Add(Points[count - 1]);
    Points.Assign(out);
    return Points.Count() - 1;
}
