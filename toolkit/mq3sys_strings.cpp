/*
 * Byte-string helpers with 1-based positions where 0 means none, and ASCII-only case folding.
 * Searching, splitting and replacing share FindCI, which expects its pattern already lower-cased.
 * Splits trim both parts. The list helpers build on CleanList, which trims lines and drops empty
 * ones. The time format and the random seed are function-local statics shared by every caller.
 */
#include "toolkit/mq3sys_strings.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/SysUtils.h"

namespace {

// Every control byte and the blank count as blank, including NUL.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Lower-cases the 26 ASCII capitals only, so bytes of multibyte characters pass unchanged.
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// First case-insensitive occurrence of the lower-cased LowSub in S at or
// behind From (0-based); npos when none. Folds byte by byte, so it needs no
// copy of S; a first byte that is no letter is sought with memchr.
size_t FindCI(std::string_view S, std::string_view LowSub, size_t From)
{
    const size_t n = S.size(), m = LowSub.size();
    // An empty pattern, a start at or past the end, or a pattern longer than what is left all give
    // npos.
    if (m == 0 || From >= n || m > n - From)
        return std::string::npos;
    const char first = LowSub[0];
    const char firstUp = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    const char* const base = S.data();
    const char* const last = base + (n - m);   // last possible start
    for (const char* p = base + From; p <= last; ++p) {
        // A first byte without a case variant is found directly with memchr, searching up to and
        // including last; a failed match then resumes one byte later.
        if (first == firstUp) {
            p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
            if (!p)
                return std::string::npos;
        } else if (*p != first && *p != firstUp) {
            continue;
        }
        size_t k = 1;
        // Example: S "xABc", LowSub "bc": p stops at 'B' (2), and Fold('c') matches, so 2 is
        // returned.
        while (k < m && Fold(p[k]) == LowSub[k])
            ++k;
        if (k == m)
            return static_cast<size_t>(p - base);
    }
    return std::string::npos;
}

// The last "\", ":" or (with Dot) "." of Name as the class library's file
// name functions find it: the second byte of a double-byte character is
// never taken for one. 0-based; npos when none.
size_t LastNameDelimiter(const std::string& Name, bool Dot)
{
    size_t found = std::string::npos;
    for (size_t i = 0; i < Name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Name[i]);
        // Bytes 0x81 to 0xFE start a double-byte character, so the byte after them is never
        // tested; a '\' trail byte is not taken as a separator.
        if (c >= 0x81 && c <= 0xFE) {
            ++i;   // skip the trail byte
            continue;
        }
        if (c == '\\' || c == ':' || (Dot && c == '.'))
            found = i;
    }
    return found;
}

std::string& LongTimeFormat()
{
    // Shared by every DateTimeToStr call until SetLongTimeFormat replaces it.
    static std::string format = "hh:mm:ss";
    return format;
}

std::string TwoDigits(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// hh/h: hour, mm/m (or nn/n): minute, ss/s: second; anything else as it stands.
std::string FormatTime(const std::string& Format, int Hour, int Minute, int Second)
{
    std::string out;
    for (size_t i = 0; i < Format.size();) {
        const char c = Fold(Format[i]);
        int value;
        if (c == 'h')
            value = Hour;
        else if (c == 'm' || c == 'n')
            value = Minute;
        else if (c == 's')
            value = Second;
        else {
            out += Format[i++];
            continue;
        }
        // Example: "h:mm" with 9, 5, 0 gives "9:05". A third 'h' in "hhh" starts a new, single
        // field.
        const bool twin = i + 1 < Format.size() && Fold(Format[i + 1]) == c;
        out += twin ? TwoDigits(value) : std::to_string(value);
        i += twin ? 2 : 1;
    }
    return out;
}

uint32_t& RandSeed()
{
    // Stays 0 until Randomize, so the letter sequence repeats from start-up unless seeded.
    static uint32_t seed = 0;
    return seed;
}

} // namespace

// ---- Numbers ----

bool IsNumberStr(const std::string& S)
{
    bool digits = false;
    for (char c : S) {
        // Signs and dots are skipped anywhere in the text, so only the digits and the
        // at-least-one-digit rule are checked.
        if (c == '.' || c == '-' || c == '+')
            continue;
        if (c < '0' || c > '9')
            return false;
        digits = true;
    }
    return digits;
}

int StrToIntZ(const std::string& S)
{
    if (Trim(S).empty())
        return 0;
    // Blank text and text that IsNumberStr rejects both give 0.
    return IsNumberStr(S) ? StrToInt(S) : 0;
}

std::string IntToStrTrim(int N) { return std::to_string(N); }

std::string IntToStrZeroPad(int N, int Width)
{
    // At most 16 zeros are available: a Width beyond the padded length returns it whole. Example:
    // 42 at Width 5 gives "00042".
    const std::string t = "0000000000000000" + IntToStrTrim(N);
    if (Width <= 0)
        return {};
    if (static_cast<size_t>(Width) >= t.size())
        return t;
    return t.substr(t.size() - static_cast<size_t>(Width));
}

std::string IntToStrThousands(int N)
{
    if (N == 0)
        return "0";
    // Widening before negating keeps INT_MIN representable.
    const long long v = N;
    const std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (v < 0)
        out += '-';
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of 3 digits after it. Example:
        // 1234567 gets commas before indexes 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// ---- Trimming ----

std::string Trim(const std::string& S)
{
    size_t b = 0, e = S.size();
    while (b < e && IsBlank(S[b]))
        ++b;
    while (e > b && IsBlank(S[e - 1]))
        --e;
    return S.substr(b, e - b);
}

bool TrimNotEmpty(const std::string& S, std::string& T)
{
    T = Trim(S);
    return !T.empty();
}

std::string TrimCharLeft(const std::string& S, const std::string& Ch)
{
    std::string t = Trim(S);
    if (Ch.empty())
        return t;
    // Only the first character of Ch is stripped, after the blank trim. Example: ("  00120", "0")
    // gives "120".
    const size_t p = t.find_first_not_of(Ch[0]);
    return p == std::string::npos ? std::string() : t.substr(p);
}

std::string TrimCharRight(const std::string& S, const std::string& Ch)
{
    std::string t = Trim(S);
    if (Ch.empty())
        return t;
    const size_t p = t.find_last_not_of(Ch[0]);
    return p == std::string::npos ? std::string() : t.substr(0, p + 1);
}

std::string TrimCharBoth(const std::string& S, const std::string& Ch)
{
    return TrimCharLeft(TrimCharRight(S, Ch), Ch);
}

// ---- Searching and splitting ----

std::string LowerCase(const std::string& S) { return AsciiLower(S); }

int PosCI(const std::string& Sub, const std::string& S)
{
    // The argument order is reversed from PosFrom's: the pattern comes first here.
    return PosFrom(1, S, Sub);
}

int PosFrom(int Start, const std::string& S, const std::string& Sub)
{
    if (Sub.empty() || Sub.size() > S.size())
        return 0;
    // A Start below 1 searches from the beginning.
    const size_t from = Start < 1 ? 0 : static_cast<size_t>(Start - 1);
    const size_t p = FindCI(S, LowerCase(Sub), from);
    return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}

void SplitFirst(const std::string& Delim, std::string& S, std::string& Head)
{
    const int p = PosCI(Delim, S);
    if (p > 0) {
        // Example: "a , b , c" with "," gives Head "a" and leaves S "b , c".
        std::string rest = Trim(S.substr(static_cast<size_t>(p - 1) + Delim.size()));
        Head = Trim(S.substr(0, static_cast<size_t>(p - 1)));
        S = std::move(rest);
    } else {
        Head = Trim(S);
        S.clear();
    }
}

int SplitFirstInt(const std::string& Delim, std::string& S)
{
    std::string head;
    SplitFirst(Delim, S, head);
    // A head that is not a number gives 0, and the delimiter is consumed all the same.
    return IsNumberStr(head) ? StrToIntZ(head) : 0;
}

void SplitLast(const std::string& Delim, std::string& S, std::string& Tail)
{
    if (PosCI(Delim, S) == 0) {
        Tail = Trim(S);
        S.clear();
        return;
    }
    // Overlapping occurrences count: the last start wins.
    const size_t p = LowerCase(S).rfind(LowerCase(Delim));
    std::string before = Trim(S.substr(0, p));
    Tail = Trim(S.substr(p + Delim.size()));
    S = std::move(before);
}

std::string StrBetween(const std::string& S, const std::string& StartDelim, const std::string& EndDelim)
{
    std::string rest = S, head;
    SplitFirst(StartDelim, rest, head);
    // With StartDelim absent, rest is already empty here, so the result is "". Example: ("x[ab]y",
    // "[", "]") gives "ab".
    if (PosCI(EndDelim, rest) == 0)
        return {};
    std::string result;
    SplitFirst(EndDelim, rest, result);
    return result;
}

// ---- Replacing ----

std::string ReplaceAt(const std::string& S, const std::string& New, int Index, int Count)
{
    std::string t = S;
    const long long len = static_cast<long long>(t.size());
    // Bytes are removed only when Index falls inside the text. Example: ("abcdef", "XY", 3, 2)
    // erases "cd", then inserts at 3, giving "abXYef".
    if (Index >= 1 && Index <= len && Count > 0)
        t.erase(static_cast<size_t>(Index - 1), static_cast<size_t>(Count));
    // The insert position is clamped to 1..length+1: an Index below 1 prepends and one past the
    // end appends.
    long long at = Index < 1 ? 1 : Index;
    if (at > static_cast<long long>(t.size()))
        at = static_cast<long long>(t.size()) + 1;
    t.insert(static_cast<size_t>(at - 1), New);
    return t;
}

// Each search goes on behind the New just inserted, which sits where the
// replaced occurrence ended in S; so the hits are exactly the
// non-overlapping occurrences in S from left to right. One pass counts them
// so that the result is allocated once, a second builds it.
std::string ReplaceAllCI(const std::string& S, const std::string& Old, const std::string& New)
{
    if (Old.empty() || Old.size() > S.size())
        return S;
    const std::string lowOld = LowerCase(Old);
    size_t hits = 0;
    for (size_t p = FindCI(S, lowOld, 0); p != std::string::npos; p = FindCI(S, lowOld, p + Old.size()))
        ++hits;
    if (hits == 0)
        return S;
    std::string out;
    // The exact size is known from the count, so appending never reallocates.
    out.reserve(S.size() - hits * Old.size() + hits * New.size());
    size_t done = 0;
    for (size_t p = FindCI(S, lowOld, 0); p != std::string::npos; p = FindCI(S, lowOld, done)) {
        out.append(S, done, p - done);
        out += New;
        done = p + Old.size();
    }
    out.append(S, done, std::string::npos);
    return out;
}

std::string ReplaceStr(const std::string& S, const std::string& Old, const std::string& New)
{
    return ReplaceAllCI(S, Old, New);
}

std::string ReplaceStrRepeat(const std::string& S, const std::string& Old, const std::string& New)
{
    // A longer New that holds Old would grow the text for ever: one pass.
    if (!Old.empty() && New.size() > Old.size() && PosCI(Old, New) > 0)
        return ReplaceStr(S, Old, New);
    std::string text = S;
    for (;;) {
        // Repeats until a pass changes nothing, so replacements that create new occurrences are
        // replaced too.
        std::string next = ReplaceStr(text, Old, New);
        if (next == text)
            return text;
        text = std::move(next);
    }
}

// ---- File names ----

std::string LowerFileName(const std::string& Name)
{
    const size_t p = LastNameDelimiter(Name, false);
    return LowerCase(p == std::string::npos ? Name : Name.substr(p + 1));
}

std::string LowerFileExt(const std::string& Name)
{
    const size_t p = LastNameDelimiter(Name, true);
    // When the last delimiter is '\' or ':', a dot sits only in a folder name, so there is no
    // extension. The dot is returned with it, as in ".bmp".
    if (p == std::string::npos || Name[p] != '.')
        return {};
    return LowerCase(Name.substr(p));
}

std::string ChangeFileExtStr(const std::string& Name, const std::string& Ext)
{
    std::string s = Name, tail;
    // Example: "pic\a.b.bmp" with ".png" splits at the last dot, giving "pic\a.b.png".
    SplitLast(".", s, tail);
    return s + Ext;
}

// ---- Random letters and time stamps ----

void Randomize()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    RandSeed() = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

int Random(int Range)
{
    uint32_t& seed = RandSeed();
    // A linear congruential step. The high 32 bits of seed × Range then give a value in
    // 0..Range-1.
    seed = seed * 134775813u + 1u;
    // The seed advances even when Range is not positive.
    if (Range <= 0)
        return 0;
    return static_cast<int>((static_cast<uint64_t>(seed) * static_cast<uint32_t>(Range)) >> 32);
}

std::string RandomLetters(int N)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    // A negative N draws a count in 0..-N-1; INT_MIN is taken as INT_MAX.
    const int count = N >= 0 ? N : Random(N == INT_MIN ? INT_MAX : -N);
    std::string out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += letters[Random(26)];
    return out;
}

void SetLongTimeFormat(const std::string& Format) { LongTimeFormat() = Format; }

std::string DateTimeToStr(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    std::string out = std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day);
    // Midnight gives the date alone.
    if (Hour != 0 || Minute != 0 || Second != 0)
        out += " " + FormatTime(LongTimeFormat(), Hour, Minute, Second);
    return out;
}

std::string NowStr()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return DateTimeToStr(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string NowFileStamp()
{
    // The time's colons become "_", so the stamp can be used in a file name.
    return ReplaceStr(ReplaceStr(NowStr(), ":", "_"), "/", "-");
}

std::string DateHourStamp()
{
    std::string stamp = NowFileStamp(), head;
    // Text before the first "_" is the date and hour. A stamp taken at midnight has no "_" and is
    // kept whole.
    SplitFirst("_", stamp, head);
    return ReplaceStr(head, " ", "_");
}

// ---- Lists ----

void CleanList(TStrings& List)
{
    TStringList kept;
    for (int i = 0; i < List.Count(); ++i) {
        std::string t = Trim(List[i]);
        // A lone "*" counts as empty and is dropped with the blank lines.
        if (t == "*")
            t.clear();
        if (!t.empty())
            kept.Add(t);
    }
    List.SetText(kept.Text());
}

void SortDedupeList(TStringList& List)
{
    if (List.Count() == 0)
        return;
    List.Sort();
    std::string prev;
    for (int i = 0; i < List.Count(); ++i) {
        const std::string t = Trim(List[i]);
        if (t.empty())
            continue;
        // Sorting puts duplicates next to each other; a cleared line is then dropped by CleanList.
        if (t == prev)
            List[i].clear();
        else
            prev = t;
    }
    CleanList(List);
}

void DedupeListByKey(TStringList& List)
{
    SortDedupeList(List);
    if (List.Count() == 0)
        return;
    auto key = [](const std::string& line) {
        std::string rest = line, head;
        SplitFirst(",", rest, head);
        return head;
    };
    // After sorting, the first line of each key (its text before the first comma) is kept and
    // later lines with that key are cleared.
    std::string prevKey = key(List[0]);
    for (int i = 1; i < List.Count(); ++i) {
        std::string k = key(List[i]);
        if (k == prevKey)
            List[i].clear();
        else
            prevKey = std::move(k);
    }
    SortDedupeList(List);
}

void TrimListSpaces(TStrings& List)
{
    for (int i = 0; i < List.Count(); ++i)
        List[i] = TrimCharBoth(List[i], " ");
}

void StrToList(const std::string& S, char Sep, TStrings& List)
{
    List.Clear();
    size_t start = 0;
    while (start < S.size()) {
        size_t p = S.find(Sep, start);
        if (p == std::string::npos)
            p = S.size();
        List.Add(S.substr(start, p - start));
        // A trailing separator adds no empty piece. Empty pieces between separators are dropped by
        // CleanList.
        start = p + 1;
    }
    TrimListSpaces(List);
    CleanList(List);
}

int ListFoundIn(const TStrings& List, const std::string& S)
{
    for (int i = 0; i < List.Count(); ++i)
        if (PosCI(List[i], S) > 0)
            return 1;
    return 0;
}

void TFirstNames::Add(const std::string& Name)
{
    // Every name is counted, but only the first kNamed are kept.
    ++Count;
    if (Names.size() < kNamed)
        Names.push_back(Name);
}

std::string TFirstNames::Text() const
{
    std::string names;
    for (const std::string& n : Names)
        names += (names.empty() ? "" : ", ") + n;
    // Example: 7 names show as "7 (a, b, c, d, e, ...)".
    if (Count > static_cast<int>(Names.size()))
        names += ", ...";
    return IntToStrTrim(Count) + " (" + names + ")";
}
