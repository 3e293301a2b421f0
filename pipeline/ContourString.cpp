/*
 * Turns a TContourSet back into contour strings and reads numbers and point texts. Plain integers
 * are read directly, and any other text goes to the toolkit's SplitFirstInt, StrToPointXY and
 * StrToIntZ. The file also widens frames by absolute coordinates and thins a point list in place
 * through ForEachKeptPoint.
 */
#include "pipeline/ContourString.h"

#include <charconv>

#include "pipeline/GlyphPipeline.h"
#include "toolkit/mq3sys_codes.h"
#include "toolkit/mq3sys_strings.h"

// FileBytes and FileSize are left as they are, so the buffer serves the next file.
void TContourSet::Clear()
{
    Points.clear();
    Ends.clear();
    BlankFirst.clear();
}

void TContourSet::ToStrings(TStrings& Contours) const
{
    Contours.Clear();
    std::string s;
    for (size_t c = 0; c < Count(); ++c) {
        s.clear();
        for (size_t i = Begin(c); i < End(c); ++i) {
            if (i != Begin(c))
                s += '#';
            // A blank first point writes nothing, so that contour's string starts with "#", or is
            // empty when it holds only that point.
            if (i != Begin(c) || !BlankFirst[c])
                AppendContourPoint(s, Points[i]);
        }
        Contours.Add(s);
    }
}

bool ParsePlainInt(std::string_view S, int& Value)
{
    size_t i = 0;
    bool negative = false;
    if (!S.empty() && (S[0] == '-' || S[0] == '+')) {
        negative = S[0] == '-';
        i = 1;
    }
    const size_t digits = S.size() - i;
    // Nine digits at most: 999999999 fits an int, so v never overflows. A lone sign has no digits
    // and fails.
    if (digits == 0 || digits > 9)
        return false;
    int v = 0;
    for (; i < S.size(); ++i) {
        if (S[i] < '0' || S[i] > '9')
            return false;
        v = v * 10 + (S[i] - '0');
    }
    Value = negative ? -v : v;
    return true;
}

int IntFieldOf(std::string_view Field)
{
    int v = 0;
    if (ParsePlainInt(Field, v))
        return v;
    const std::string h(Field);
    // Any other text, such as one with blanks, ten digits or other characters, gives StrToIntZ's
    // result when IsNumberStr accepts it and 0 otherwise.
    return IsNumberStr(h) ? StrToIntZ(h) : 0;
}

std::string_view TrimView(std::string_view S)
{
    // Every byte up to the blank is trimmed. The unsigned cast keeps bytes from 0x80 up from
    // counting as negative, so they are not trimmed.
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ')
        S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ')
        S.remove_suffix(1);
    return S;
}

void AppendContourPoint(std::string& Contour, TPoint P)
{
    char buf[32];
    // X gets at most 12 bytes: "-2147483648" takes 11, which leaves room for the comma and Y
    // within the 32-byte buffer.
    char* p = std::to_chars(buf, buf + 12, P.X).ptr;
    *p++ = ',';
    p = std::to_chars(p, buf + sizeof buf, P.Y).ptr;
    Contour.append(buf, p);
}

namespace {

// "x,y" of two plain numbers, which both readings read alike.
bool PlainPointOf(std::string_view Text, TPoint& P)
{
    const size_t comma = Text.find(',');
    // Both halves must be plain. "1,2,3" fails because "2,3" is no plain number, and it then goes
    // to the slower reading.
    return comma != std::string_view::npos && ParsePlainInt(Text.substr(0, comma), P.X) &&
           ParsePlainInt(Text.substr(comma + 1), P.Y);
}

} // namespace

TPoint PointFieldsOf(std::string_view Text)
{
    TPoint p;
    if (PlainPointOf(Text, p))
        return p;
    std::string rest(Text);
    // SplitFirstInt takes the fields off rest in turn.
    p.X = SplitFirstInt(",", rest);
    p.Y = SplitFirstInt(",", rest);
    return p;
}

TPoint PointXYOf(std::string_view Text)
{
    TPoint p;
    if (PlainPointOf(Text, p))
        return p;
    return StrToPointXY(std::string(Text));
}

void WidenBounds(const TPoint* P, size_t N, int& MinX, int& MinY, int& MaxX, int& MaxY)
{
    for (size_t i = 0; i < N; ++i) {
        // Off-curve points have negated x, so the magnitude is used; the most negative integer
        // stays negative under Abs32.
        const int x = Abs32(P[i].X);
        const int y = Abs32(P[i].Y);
        MinX = VarMinOf(MinX, x);
        MaxX = VarMaxOf(MaxX, x);
        MinY = VarMinOf(MinY, y);
        MaxY = VarMaxOf(MaxY, y);
    }
}

int SimplifyPointList(TStrings& Points)
{
    const int count = Points.Count();
    // Fewer than three lines stay as they are. The result is the index of the last line, -1 for an
    // empty list.
    if (count < 3)
        return count - 1;
    std::vector<std::string>& lines = Points.Lines();
    // Read in the order point, previous, next, so that of several unreadable
    // lines the same one raises as when each test reads its points afresh.
    std::vector<TPoint> pts(lines.size());
    pts[1] = PointXYOf(lines[1]);
    pts[0] = PointXYOf(lines[0]);
    for (size_t i = 2; i < lines.size(); ++i)
        pts[i] = PointXYOf(lines[i]);
    // Kept lines move to the front; the write index never passes the read.
    size_t kept = 0;
    ForEachKeptPoint(pts.data(), pts.size(), [&](size_t i) {
        // A line moves only when some earlier line was dropped.
        if (kept != i)
            lines[kept] = std::move(lines[i]);
        ++kept;
    });
    lines.resize(kept);
    return static_cast<int>(kept) - 1;
}

void PointListBounds(const TStrings& Contours, int& MinX, int& MinY, int& MaxX, int& MaxY)
{
    for (int c = 0; c < Contours.Count(); ++c)
        ForEachPointText(Contours[c], [&](std::string_view t) {
            const TPoint p = PointFieldsOf(t);
            WidenBounds(&p, 1, MinX, MinY, MaxX, MaxY);
        });
}
