/*
 * Checks an outline text, line by line, against the form the tracer writes. IsTracerEpsLine trims
 * blanks and tabs, then accepts an empty line, a comment with no path word, or potrace numbers
 * followed by one known operator with its operand count. FirstForeignEpsLine breaks the text at
 * CR, LF or CR LF and numbers the lines from 1. NoteForeignEpsLines adds a file's name with its
 * first such line to TFirstNames until kNamed names are held, and only counts files after that.
 * LogForeignEpsFiles writes one pane line when any file was counted.
 */
#include "pipeline/EpsForm.h"

#include <cstring>

#include "toolkit/mq3sys_env.h"

namespace {

// An operator word and the count of numbers that must stand before it.
struct TOperator {
    std::string_view Word;
    int Operands;
};

// What potrace writes with the tracer's options, at any unit.
constexpr TOperator kOperators[] = {{"moveto", 2}, {"rlineto", 2}, {"rcurveto", 6}, {"closepath", 0},
                                    {"fill", 0},   {"save", 0},    {"restore", 0},  {"scale", 2},
                                    {"setgray", 1}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPotraceNumber(std::string_view T)
{
    // A lone "-" is taken as no sign, so it then finds no digits and fails. "-12.5" passes; "12.",
    // ".5" and "+3" fail.
    size_t i = T.size() > 1 && T[0] == '-' ? 1 : 0;
    const size_t first = i;
    while (i < T.size() && IsDigit(T[i]))
        ++i;
    if (i == first)
        return false;
    if (i < T.size() && T[i] == '.') {
        const size_t frac = ++i;
        while (i < T.size() && IsDigit(T[i]))
            ++i;
        if (i == frac)
            return false;
    }
    return i == T.size();
}

// The reader acts on these words wherever they stand, in any case.
bool HoldsPathWord(std::string_view Line)
{
    // The lowercased copy covers ASCII only; a comment holding "MoveTo" still counts as holding a
    // path word.
    std::string lower(Line);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    for (const char* w : {"moveto", "rlineto", "rcurveto", "closepath"})
        if (lower.find(w) != std::string::npos)
            return true;
    return false;
}

} // namespace

bool IsTracerEpsLine(std::string_view Line)
{
    // Blanks around the line are dropped by the reader.
    while (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t'))
        Line.remove_prefix(1);
    while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\t'))
        Line.remove_suffix(1);
    if (Line.empty())
        return true;
    if (Line[0] == '%')
        return !HoldsPathWord(Line);
    int numbers = 0;
    for (;;) {
        // Tokens split only at blanks: a tab inside a line stays part of its token, and the line
        // then fails.
        const size_t blank = Line.find(' ');
        const std::string_view token = Line.substr(0, blank);
        if (blank == std::string_view::npos) {
            for (const TOperator& op : kOperators)
                if (token == op.Word)
                    return numbers == op.Operands;
            return false;
        }
        if (!IsPotraceNumber(token))
            return false;
        ++numbers;
        Line.remove_prefix(blank + 1);
        // Runs of blanks between tokens count as one.
        while (!Line.empty() && Line.front() == ' ')
            Line.remove_prefix(1);
    }
}

size_t FirstForeignEpsLine(std::string_view Text)
{
    size_t number = 1;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = start;
        while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n')
            ++end;
        if (!IsTracerEpsLine(Text.substr(start, end - start)))
            return number;
        // CR LF is one break, so the reported line numbers match the file's lines.
        if (end + 1 < Text.size() && Text[end] == '\r' && Text[end + 1] == '\n')
            ++end;
        start = end + 1;
        ++number;
    }
    // An empty text also gives 0.
    return 0;
}

void NoteForeignEpsLines(std::string_view Text, const std::string& Name, TFirstNames& Found)
{
    const size_t line = FirstForeignEpsLine(Text);
    if (line == 0)
        return;
    // Past kNamed names, only the count grows.
    if (Found.Names.size() < TFirstNames::kNamed)
        Found.Add(Name + " line " + std::to_string(line));
    else
        ++Found.Count;
}

void LogForeignEpsFiles(const TFirstNames& Found, TMemo& Memo)
{
    if (Found.Count > 0)
        LogToMemo("outlines with lines the tracer does not write, read by the outline reader's rules (check "
                  "them, or trace their pictures again): " + Found.Text(),
                  -1, Memo);
}
