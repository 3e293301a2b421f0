#pragma once
// The contour string: the points of one closed outline path as "x,y#x,y",
// x negated for an off-curve point, y counted down from the top of the
// picture's square (q_pic units). The outline reader makes it; the frame
// check, the thinning and the TTX writer read it.
//
// The file routines below keep the points of a whole outline file as
// numbers, which is what reading the text back would give: a glyph set has
// thousands of files of some hundred points each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Types.h"

// Outline files whose contours hold more points than this are refused: the
// tracer writes a few thousand for a 256 x 256 picture, and a file that
// repeats "closepath" repeats every earlier point of its path.
constexpr size_t kMaxOutlinePoints = 1000000;

// Coordinates wrap around like 32-bit integers instead of overflowing.
inline int Add32(int a, int b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int Neg32(int a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// The platform's Abs: the most negative integer stays as it is.
inline int Abs32(int a) { return a < 0 ? Neg32(a) : a; }

// The contours of one outline file, each point as its contour string holds
// it. A contour begun before any move starts with an empty point text (its
// string begins with "#"); it is kept here as the point 0,0, which is how
// every reader of the string takes an empty point.
struct TContourSet {
    std::vector<TPoint> Points;
    std::vector<uint32_t> Ends;       // contour i ends before Points[Ends[i]]
    std::vector<uint8_t> BlankFirst;  // per contour: its first point text is empty
    std::vector<char> FileBytes;      // room for the file's text, kept from file to file
    size_t FileSize = 0;              // how much of it the last file read filled

    void Clear();
    size_t Count() const { return Ends.size(); }
    size_t Begin(size_t i) const { return i == 0 ? 0 : Ends[i - 1]; }
    size_t End(size_t i) const { return Ends[i]; }
    // The contour strings, in order.
    void ToStrings(TStrings& Contours) const;
};

// Numbers as the point and operand texts hold them: an optional sign and
// at most nine digits, always a valid 32-bit integer.
bool ParsePlainInt(std::string_view S, int& Value);
// A trimmed field the way SplitFirstInt reads it: 0 when it is no number
// text, the conversion error when it looks like one and is no integer.
int IntFieldOf(std::string_view Field);
std::string_view TrimView(std::string_view S);

// Making: "x,y" of one point.
void AppendContourPoint(std::string& Contour, TPoint P);

// Reading: a point text the way SplitFirstInt(",") reads x and then y
// (the frame check and the TTX writer), and the way StrToPointXY reads it
// (the thinning). Plain numbers are read without building strings.
TPoint PointFieldsOf(std::string_view Text);
TPoint PointXYOf(std::string_view Text);

// Calls F with the text of every point of a contour string, split as its
// text with every "#" turned into a line break splits into lines: a line
// break ends a point, and nothing after the last one is no point.
template <class F>
void ForEachPointText(std::string_view Contour, F&& f)
{
    size_t start = 0;
    const size_t n = Contour.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = Contour[i];
        if (c != '#' && c != '\r' && c != '\n')
            continue;
        f(Contour.substr(start, i - start));
        if (c == '\r' && i + 1 < n && Contour[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        f(Contour.substr(start));
}

// Thinning: calls Keep(i) for each point that stays, in order. Inner
// on-curve points on a straight vertical or horizontal run between two
// on-curve neighbours go; the neighbour before is the last point kept.
template <class Keep>
void ForEachKeptPoint(const TPoint* P, size_t N, Keep&& keep)
{
    if (N < 3) {
        for (size_t i = 0; i < N; ++i)
            keep(i);
        return;
    }
    keep(0);
    TPoint prev = P[0];
    for (size_t i = 1; i + 1 < N; ++i) {
        const TPoint& cur = P[i];
        const TPoint& next = P[i + 1];
        const bool inRun = cur.X >= 0 && prev.X >= 0 && next.X >= 0 &&
                           ((cur.X == prev.X && cur.X == next.X) || (cur.Y == prev.Y && cur.Y == next.Y));
        if (!inRun) {
            keep(i);
            prev = cur;
        }
    }
    keep(N - 1);
}

// Bounding: widens the four values by the absolute coordinates of the points.
void WidenBounds(const TPoint* P, size_t N, int& MinX, int& MinY, int& MaxX, int& MaxY);

// The four running values of a frame (the outline frame check's x1, y1, x9,
// y9), widened by absolute coordinates.
struct TFrame {
    int MinX, MinY, MaxX, MaxY;
};

// Outline files: the contours of the EPS text, or of the file, read as
// ParseEpsPath reads the file's lines as list mode 1 leaves them. A missing
// file has no contours. FileName names the file in the errors: beyond
// kMaxOutlinePoints (EInOutError), and an operand that is no integer
// (EConvertError, the file by its name on this system).
// ReadEpsFile returns whether the file exists.
void ReadEpsText(std::string_view Text, TContourSet& Set, const std::string& FileName);
// The frame that WidenBounds would make of the contours of the text, with
// the same errors; Frame is left as it was when the text raises.
void ReadEpsBounds(std::string_view Text, TFrame& Frame, const std::string& FileName);
// The refusal of a file whose contours hold more than kMaxOutlinePoints.
void CheckOutlinePoints(size_t Points, const std::string& FileName);
bool ReadEpsFile(const std::string& FileName, TContourSet& Set);

// AppFullPath, without its work for a full name that needs none.
std::string ProgramFullPath(const std::string& Name);
