#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/QuadSpline.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

// A glyph set holds thousands of outline files of a hundred lines each, so
// the common forms (plain integers) are read here without building strings;
// anything else goes through the toolkit's own routines, which give the same
// results and errors.

namespace {

// The blank-separated operands of a line, read one by one from the left as
// SplitFirstInt(" ", W) does: the text before the first blank, trimmed, and
// the rest trimmed for the next read.
class OperandReader {
public:
    explicit OperandReader(std::string_view line) : w_(line) {}
    int Next()
    {
        std::string_view rest = w_;
        if (!first_)
            rest = TrimView(rest);
        first_ = false;
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) {
            w_ = {};
            return IntFieldOf(TrimView(rest));
        }
        w_ = rest.substr(blank + 1);
        return IntFieldOf(TrimView(rest.substr(0, blank)));
    }

private:
    std::string_view w_;
    bool first_ = true;   // the line itself is not trimmed before the first cut
};

// What a line holds of the operator words, found in one pass over it: each
// word ends in "to", so only the places of a "to" are looked at closely.
struct LineWords {
    bool operandWord = false;   // moveto, rlineto or rcurveto in any case
    bool moveto = false, rlineto = false, rcurveto = false;   // exact case
};

bool EndsWithAt(std::string_view s, size_t end, std::string_view word, bool& exact)
{
    if (end < word.size())
        return false;
    exact = true;
    for (size_t k = 0; k < word.size(); ++k) {
        const char c = s[end - word.size() + k];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (lower != word[k])
            return false;
        exact = exact && c == word[k];
    }
    return true;
}

LineWords FindWords(std::string_view s)
{
    LineWords w;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if ((s[i] | 0x20) != 't' || (s[i + 1] | 0x20) != 'o')
            continue;
        const size_t end = i + 2;
        bool exact = false;
        if (EndsWithAt(s, end, "moveto", exact)) {
            w.operandWord = true;
            w.moveto = w.moveto || exact;
        }
        if (EndsWithAt(s, end, "rlineto", exact)) {
            w.operandWord = true;
            w.rlineto = w.rlineto || exact;
        }
        if (EndsWithAt(s, end, "rcurveto", exact)) {
            w.operandWord = true;
            w.rcurveto = w.rcurveto || exact;
        }
    }
    return w;
}

// Where the points of the paths go: the contour set, or only their frame.
// A path begun before any move starts with an empty point text, kept as the
// point 0,0, which is how every reader of the contour string takes it.
class PointSink {
public:
    PointSink(TContourSet& Set, const std::string& FileName) : set_(Set), name_(FileName) { set_.Clear(); }

    void Move(TPoint p)
    {
        cur_.assign(1, p);
        blank_ = false;
    }
    void Append(TPoint p)
    {
        if (cur_.empty()) {
            cur_.push_back(TPoint{});
            blank_ = true;
        }
        cur_.push_back(p);
        CheckSize();
    }
    // The path is not closed for good: what follows adds to it, and a
    // second "closepath" gives it once more.
    void Close()
    {
        CheckSize();
        set_.Points.insert(set_.Points.end(), cur_.begin(), cur_.end());
        set_.Ends.push_back(static_cast<uint32_t>(set_.Points.size()));
        set_.BlankFirst.push_back(blank_);
    }

private:
    // The points of the closed contours and of the path: the contours that
    // a "closepath" adds must stay within the limit too.
    void CheckSize() const { CheckOutlinePoints(set_.Points.size() + cur_.size(), name_); }

    TContourSet& set_;
    const std::string& name_;
    std::vector<TPoint> cur_;
    bool blank_ = false;
};

// The frame of the points that the contour set would hold, and their count
// for the same limit, without keeping them.
class BoundsSink {
public:
    BoundsSink(TFrame& Frame, const std::string& FileName) : frame_(Frame), name_(FileName) {}

    void Move(TPoint p)
    {
        n_ = 1;
        cur_ = {};
        Widen(cur_, p);
    }
    void Append(TPoint p)
    {
        if (n_ == 0) {
            n_ = 1;
            cur_ = {};
            Widen(cur_, TPoint{});
        }
        ++n_;
        Widen(cur_, p);
        CheckOutlinePoints(closed_ + n_, name_);
    }
    void Close()
    {
        CheckOutlinePoints(closed_ + n_, name_);
        closed_ += n_;
        if (n_ == 0)
            return;
        frame_.MinX = std::min(frame_.MinX, cur_.MinX);
        frame_.MinY = std::min(frame_.MinY, cur_.MinY);
        frame_.MaxX = std::max(frame_.MaxX, cur_.MaxX);
        frame_.MaxY = std::max(frame_.MaxY, cur_.MaxY);
    }

private:
    struct Box {
        int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
        bool Any = false;
    };
    static void Widen(Box& b, TPoint p)
    {
        const int x = Abs32(p.X), y = Abs32(p.Y);
        if (!b.Any) {
            b = Box{x, y, x, y, true};
            return;
        }
        b.MinX = std::min(b.MinX, x);
        b.MaxX = std::max(b.MaxX, x);
        b.MinY = std::min(b.MinY, y);
        b.MaxY = std::max(b.MaxY, y);
    }

    TFrame& frame_;
    const std::string& name_;
    Box cur_;
    size_t n_ = 0;
    size_t closed_ = 0;
};

// The path operators of an outline, line by line, into a sink.
template <class Sink>
class EpsPathReader {
public:
    explicit EpsPathReader(Sink& S) : sink_(S) {}

    void Line(std::string_view l)
    {
        if (TryPlain(l) || TryScale(l))
            return;
        OperandReader w(l);
        const LineWords words = FindWords(l);
        int a = 0, b = 0;
        // MatchPatternList("moveto|rlineto|rcurveto", l) > 0
        if (words.operandWord) {
            a = w.Next();
            b = w.Next();
        }
        // Each operator word is looked for on its own, case-sensitively and
        // anywhere in the line: "rmoveto" is a move, and a line with two
        // words acts twice with the same operands.
        if (words.moveto)
            MoveTo(a, b);
        if (words.rlineto)
            LineBy(a, b);
        if (words.rcurveto) {
            const int c = w.Next();
            const int d = w.Next();
            const int e = w.Next();
            const int f = w.Next();
            CurveBy(a, b, c, d, e, f);
        }
        if (l.find("closepath") != std::string_view::npos)
            sink_.Close();
    }

private:
    // The lines the tracer writes: plain integers of at most nine digits,
    // each followed by one blank, then one operator word with the number
    // of operands it takes. The general reading gives the same for them;
    // false for any other line, which is then read that way.
    bool TryPlain(std::string_view l)
    {
        int v[6];
        int k = 0;
        const char* p = l.data();
        const char* const e = p + l.size();
        while (p != e && (*p == '-' || static_cast<unsigned>(*p - '0') < 10)) {
            if (k == 6)
                return false;
            const bool negative = *p == '-';
            if (negative)
                ++p;
            const char* const first = p;
            int x = 0;
            // Nine digits at most: a tenth is no plain operand, read before it overflows.
            while (p != e && static_cast<unsigned>(*p - '0') < 10 && p - first < 9)
                x = x * 10 + (*p++ - '0');
            if (p == first || p - first > 9 || p == e || *p != ' ')
                return false;
            ++p;
            v[k++] = negative ? -x : x;
        }
        const std::string_view word(p, static_cast<size_t>(e - p));
        if (k == 6 && word == "rcurveto") {
            CurveBy(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (k == 2 && word == "rlineto") {
            LineBy(v[0], v[1]);
        } else if (k == 0 && word == "closepath") {
            sink_.Close();
        } else if (k == 2 && word == "moveto") {
            MoveTo(v[0], v[1]);
        } else {
            return false;
        }
        return true;
    }

    // "sx sy scale": the tracer's unit, a fraction of a pixel when it
    // writes finer coordinates than whole pixels. Later operands count in
    // it; a scale that is no positive number leaves the unit as it was.
    bool TryScale(std::string_view l)
    {
        constexpr std::string_view kWord = " scale";
        if (l.size() <= kWord.size() || l.substr(l.size() - kWord.size()) != kWord)
            return false;
        const std::string_view operands = l.substr(0, l.size() - kWord.size());
        const size_t blank = operands.find(' ');
        if (blank == std::string_view::npos)
            return false;
        double sx = 0, sy = 0;
        if (!ScaleOperand(TrimView(operands.substr(0, blank)), sx) ||
            !ScaleOperand(TrimView(operands.substr(blank + 1)), sy))
            return false;
        unitX_ = sx;
        unitY_ = sy;
        return true;
    }

    static bool ScaleOperand(std::string_view t, double& v)
    {
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v) && v > 0;
    }

    // A coordinate in the tracer's unit as whole pixels.
    static int Pixels(int v, double unit)
    {
        const double p = std::round(v * unit);
        constexpr double lim = 2147483647.0;
        return p >= lim ? 2147483647 : p <= -lim ? -2147483647 : static_cast<int>(p);
    }
    int Px(int v) const { return unitX_ == 1 ? v : Pixels(v, unitX_); }
    int Py(int v) const { return unitY_ == 1 ? v : Pixels(v, unitY_); }

    void MoveTo(int x, int y)
    {
        cx_ = x;
        cy_ = y;
        sink_.Move(TPoint{Px(cx_), Add32(side_, Neg32(Py(cy_)))});
    }

    void LineBy(int dx, int dy)
    {
        cx_ = Add32(cx_, dx);
        cy_ = Add32(cy_, dy);
        Append(Px(cx_), Py(cy_), false);
    }

    // A cubic segment becomes a quadratic spline: its off-curve points,
    // then its end point on the curve.
    void CurveBy(int x1, int y1, int x2, int y2, int x3, int y3)
    {
        const TPoint a{Px(cx_), Py(cy_)};
        const TPointF p0{static_cast<double>(cx_) * unitX_, static_cast<double>(cy_) * unitY_};
        const TPointF p1{(static_cast<double>(cx_) + x1) * unitX_, (static_cast<double>(cy_) + y1) * unitY_};
        const TPointF p2{(static_cast<double>(cx_) + x2) * unitX_, (static_cast<double>(cy_) + y2) * unitY_};
        cx_ = Add32(cx_, x3);
        cy_ = Add32(cy_, y3);
        const TPoint b{Px(cx_), Py(cy_)};
        const TPointF p3{static_cast<double>(cx_) * unitX_, static_cast<double>(cy_) * unitY_};
        CubicToQuadSpline(p0, p1, p2, p3, a, b, kQuadTolerance, offCurve_);
        for (const TPoint& q : offCurve_)
            Append(q.X, q.Y, true);
        Append(b.X, b.Y, false);
    }

    // x negated for an off-curve point; y counted down from the top.
    void Append(int x, int y, bool offCurve) { sink_.Append(TPoint{offCurve ? Neg32(x) : x, Add32(side_, Neg32(y))}); }

    Sink& sink_;
    const int side_ = PictureSide();
    int cx_ = 0, cy_ = 0;   // the current point in the tracer's unit
    double unitX_ = 1, unitY_ = 1;
    std::vector<TPoint> offCurve_;
};

// The lines of an outline text as list mode 1 leaves them: broken at CR LF,
// CR or LF, trimmed, without empty lines and lines "*".
template <class Reader>
void ForEachEpsLine(std::string_view Text, Reader& reader)
{
    const size_t n = Text.size();
    const char* const text = Text.data();
    // The tracer ends its lines with LF alone; a text without CR is split
    // at each LF, found a word at a time.
    const bool anyCr = n > 0 && std::memchr(text, '\r', n) != nullptr;
    size_t start = 0;
    while (start < n) {
        size_t p;
        if (!anyCr) {
            const void* lf = std::memchr(text + start, '\n', n - start);
            p = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) : n;
        } else {
            p = start;
            while (p < n && text[p] != '\r' && text[p] != '\n')
                ++p;
        }
        const std::string_view line = TrimView(Text.substr(start, p - start));
        if (!line.empty() && line != "*")
            reader.Line(line);
        if (p < n && text[p] == '\r' && p + 1 < n && text[p + 1] == '\n')
            ++p;
        start = p + 1;
    }
}

// A conversion error of a file's operand names the file as the user finds it.
template <class F>
void NamingTheFile(const std::string& FileName, F&& f)
{
    if (FileName.empty()) {
        f();
        return;
    }
    try {
        f();
    } catch (const EConvertError& e) {
        throw EConvertError("Outline file \"" + DisplayPath(ProgramFullPath(FileName)) + "\": " + e.Message());
    }
}

} // namespace

void CheckOutlinePoints(size_t Points, const std::string& FileName)
{
    if (Points <= kMaxOutlinePoints)
        return;
    const std::string what =
        FileName.empty() ? std::string("Outline") : "Outline file \"" + DisplayPath(ProgramFullPath(FileName)) + "\"";
    throw EInOutError(what + " holds more than " + IntToStrTrim(static_cast<int>(kMaxOutlinePoints)) +
                      " points; it is not read.");
}

void ReadEpsText(std::string_view Text, TContourSet& Set, const std::string& FileName)
{
    PointSink sink(Set, FileName);
    EpsPathReader<PointSink> reader(sink);
    NamingTheFile(FileName, [&] { ForEachEpsLine(Text, reader); });
}

void ReadEpsBounds(std::string_view Text, TFrame& Frame, const std::string& FileName)
{
    // Widened only when the whole file reads.
    TFrame f = Frame;
    BoundsSink sink(f, FileName);
    EpsPathReader<BoundsSink> reader(sink);
    NamingTheFile(FileName, [&] { ForEachEpsLine(Text, reader); });
    Frame = f;
}

std::string ProgramFullPath(const std::string& Name)
{
    const bool full = Name.find(':') != std::string::npos && Name.find("\\\\") == std::string::npos;
    return full ? Name : AppFullPath(Name);
}

bool ReadEpsFile(const std::string& FileName, TContourSet& Set)
{
    size_t size = 0;
    if (!ReadFileIfExists(ProgramFullPath(FileName), Set.FileBytes, size)) {
        Set.Clear();
        Set.FileSize = 0;
        return false;
    }
    Set.FileSize = size;
    ReadEpsText(std::string_view(Set.FileBytes.data(), size), Set, FileName);
    return true;
}

void ParseEpsPath(const TStrings& Lines, TStrings& Contours)
{
    const int count = Lines.Count();
    Contours.Clear();
    TContourSet set;
    try {
        const std::string noName;
        PointSink sink(set, noName);
        EpsPathReader<PointSink> reader(sink);
        for (int i = 0; i < count; ++i)
            reader.Line(Lines[i]);
    } catch (...) {
        // What was closed before the failing line stays.
        set.ToStrings(Contours);
        throw;
    }
    set.ToStrings(Contours);
}
