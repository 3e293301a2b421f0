#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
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
        if (TryPlain(l))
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
        if (words.moveto) {
            cx_ = a;
            cy_ = b;
            sink_.Move(TPoint{cx_, Add32(side_, Neg32(cy_))});
        }
        if (words.rlineto) {
            cx_ = Add32(cx_, a);
            cy_ = Add32(cy_, b);
            Append(cx_, cy_, false);
        }
        if (words.rcurveto) {
            Append(Add32(cx_, a), Add32(cy_, b), true);
            const int c = w.Next();
            const int d = w.Next();
            Append(Add32(cx_, c), Add32(cy_, d), true);
            const int e = w.Next();
            const int f = w.Next();
            cx_ = Add32(cx_, e);
            cy_ = Add32(cy_, f);
            Append(cx_, cy_, true);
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
            Append(Add32(cx_, v[0]), Add32(cy_, v[1]), true);
            Append(Add32(cx_, v[2]), Add32(cy_, v[3]), true);
            cx_ = Add32(cx_, v[4]);
            cy_ = Add32(cy_, v[5]);
            Append(cx_, cy_, true);
        } else if (k == 2 && word == "rlineto") {
            cx_ = Add32(cx_, v[0]);
            cy_ = Add32(cy_, v[1]);
            Append(cx_, cy_, false);
        } else if (k == 0 && word == "closepath") {
            sink_.Close();
        } else if (k == 2 && word == "moveto") {
            cx_ = v[0];
            cy_ = v[1];
            sink_.Move(TPoint{cx_, Add32(side_, Neg32(cy_))});
        } else {
            return false;
        }
        return true;
    }

    // x negated for an off-curve point; y counted down from the top.
    void Append(int x, int y, bool offCurve) { sink_.Append(TPoint{offCurve ? Neg32(x) : x, Add32(side_, Neg32(y))}); }

    Sink& sink_;
    const int side_ = PictureSide();
    int cx_ = 0, cy_ = 0;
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
