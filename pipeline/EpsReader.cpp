#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "toolkit/mq3sys_codes.h"
#include "toolkit/mq3sys_folders.h"
#include "toolkit/mq3sys_strings.h"

// A glyph set holds thousands of outline files of a hundred lines each, so
// the common forms (plain integers, points as the reader writes them) are
// read here without building strings; anything else goes through the
// toolkit's own routines, which give the same results and errors.

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && IsBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

// An optional sign and at most nine digits: always a valid 32-bit integer.
bool ParsePlainInt(std::string_view s, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        i = 1;
    }
    const size_t digits = s.size() - i;
    if (digits == 0 || digits > 9)
        return false;
    int v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// A number text the way SplitFirstInt reads its head.
int NumberOf(std::string_view head)
{
    int v = 0;
    if (ParsePlainInt(head, v))
        return v;
    const std::string h(head);
    return IsNumberStr(h) ? StrToIntZ(h) : 0;
}

// The blank-separated operands of a line, read one by one from the left as
// SplitFirstInt(" ", W) does: the text before the first blank, trimmed, and
// the rest trimmed for the next read.
class OperandReader {
public:
    explicit OperandReader(const std::string& line) : w_(line) {}
    int Next()
    {
        std::string_view rest = w_;
        if (!first_)
            rest = TrimView(rest);
        first_ = false;
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) {
            w_ = {};
            return NumberOf(TrimView(rest));
        }
        w_ = rest.substr(blank + 1);
        return NumberOf(TrimView(rest.substr(0, blank)));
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

// Sums of outline coordinates wrap around like 32-bit integers instead of
// overflowing.
int Add32(int a, int b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int Neg32(int a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

void AppendInt(std::string& s, int v)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// x negated for an off-curve point; y counted down from the top of the square.
void AppendPoint(std::string& contour, int x, int y, bool offCurve)
{
    AppendInt(contour, offCurve ? Neg32(x) : x);
    contour += ',';
    AppendInt(contour, Add32(256, Neg32(y)));
}

// A point line as StrToPointXY reads it.
TPoint PointOf(const std::string& line)
{
    const size_t comma = line.find(',');
    TPoint p;
    if (comma != std::string::npos && ParsePlainInt(std::string_view(line).substr(0, comma), p.X) &&
        ParsePlainInt(std::string_view(line).substr(comma + 1), p.Y))
        return p;
    return StrToPointXY(line);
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
            cx = a;
            cy = b;
            current.clear();
            AppendPoint(current, cx, cy, false);
        }
        if (words.rlineto) {
            cx = Add32(cx, a);
            cy = Add32(cy, b);
            current += '#';
            AppendPoint(current, cx, cy, false);
        }
        if (words.rcurveto) {
            current += '#';
            AppendPoint(current, Add32(cx, a), Add32(cy, b), true);
            const int c = w.Next();
            const int d = w.Next();
            current += '#';
            AppendPoint(current, Add32(cx, c), Add32(cy, d), true);
            const int e = w.Next();
            const int f = w.Next();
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
    // Kept points move to the front of the list; a point is read before its
    // line can be overwritten, since the write index never passes the read.
    std::vector<std::string>& lines = Points.Lines();
    // Read in the order point, previous, next, so that of several unreadable
    // lines the same one raises as when each test reads its points afresh.
    TPoint next = PointOf(lines[1]);
    TPoint prev = PointOf(lines[0]);
    size_t kept = 1;
    for (int i = 1; i < count - 1; ++i) {
        const TPoint cur = next;
        next = PointOf(lines[static_cast<size_t>(i) + 1]);
        const bool inRun = cur.X >= 0 && prev.X >= 0 && next.X >= 0 &&
                           ((SamePointX(cur, prev) && SamePointX(cur, next)) ||
                            (SamePointY(cur, prev) && SamePointY(cur, next)));
        if (!inRun) {
            if (kept != static_cast<size_t>(i))
                lines[kept] = std::move(lines[static_cast<size_t>(i)]);
            ++kept;
            prev = cur;
        }
    }
    if (kept != static_cast<size_t>(count) - 1)
        lines[kept] = std::move(lines[static_cast<size_t>(count) - 1]);
    lines.resize(kept + 1);
    return static_cast<int>(kept);
}
