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

// The path operators of an outline, line by line, into a contour set.
class EpsPathReader {
public:
    EpsPathReader(TContourSet& Set, const std::string& FileName) : set_(Set), name_(FileName) { set_.Clear(); }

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
            cur_.assign(1, TPoint{cx_, Add32(256, Neg32(cy_))});
            blank_ = false;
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
            Close();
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
        size_t i = 0;
        const size_t n = l.size();
        while (i < n && (l[i] == '-' || (l[i] >= '0' && l[i] <= '9'))) {
            if (k == 6)
                return false;
            const bool negative = l[i] == '-';
            if (negative)
                ++i;
            const size_t first = i;
            int x = 0;
            while (i < n && l[i] >= '0' && l[i] <= '9')
                x = x * 10 + (l[i++] - '0');
            if (i == first || i - first > 9 || i == n || l[i] != ' ')
                return false;
            ++i;
            v[k++] = negative ? -x : x;
        }
        const std::string_view word = l.substr(i);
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
            Close();
        } else if (k == 2 && word == "moveto") {
            cx_ = v[0];
            cy_ = v[1];
            cur_.assign(1, TPoint{cx_, Add32(256, Neg32(cy_))});
            blank_ = false;
        } else {
            return false;
        }
        return true;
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

    // x negated for an off-curve point; y counted down from the top.
    void Append(int x, int y, bool offCurve)
    {
        // Before the first move the path text is empty, and the point's
        // separator gives the contour an empty first point.
        if (cur_.empty()) {
            cur_.push_back(TPoint{});
            blank_ = true;
        }
        cur_.push_back(TPoint{offCurve ? Neg32(x) : x, Add32(256, Neg32(y))});
        CheckSize();
    }

    // The points of the closed contours and of the path: the contours that
    // a "closepath" adds must stay within the limit too.
    void CheckSize() const
    {
        if (set_.Points.size() + cur_.size() <= kMaxOutlinePoints)
            return;
        const std::string what = name_.empty() ? std::string("Outline") : "Outline file \"" + name_ + "\"";
        throw EInOutError(what + " holds more than " + IntToStrTrim(static_cast<int>(kMaxOutlinePoints)) +
                          " points; it is not read.");
    }

    TContourSet& set_;
    const std::string name_;
    std::vector<TPoint> cur_;
    bool blank_ = false;
    int cx_ = 0, cy_ = 0;
};

} // namespace

void ReadEpsText(std::string_view Text, TContourSet& Set, const std::string& FileName)
{
    EpsPathReader reader(Set, FileName);
    // The lines as list mode 1 leaves them: broken at CR LF, CR or LF,
    // trimmed, without empty lines and lines "*".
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
        return false;
    }
    ReadEpsText(std::string_view(Set.FileBytes.data(), size), Set, FileName);
    return true;
}

void ParseEpsPath(const TStrings& Lines, TStrings& Contours)
{
    const int count = Lines.Count();
    Contours.Clear();
    TContourSet set;
    try {
        EpsPathReader reader(set, std::string());
        for (int i = 0; i < count; ++i)
            reader.Line(Lines[i]);
    } catch (...) {
        // What was closed before the failing line stays.
        set.ToStrings(Contours);
        throw;
    }
    set.ToStrings(Contours);
}
