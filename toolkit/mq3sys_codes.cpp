/*
 * Conversions between code-page byte strings, their UTF-16 units and hexadecimal or HTML-entity
 * text, plus small integer and point helpers.
 */
#include "toolkit/mq3sys_codes.h"

#include <cstdint>

#include "platform/CodePage.h"
#include "toolkit/mq3sys_strings.h"

bool IsSingleByteStr(const std::string& S)
{
    // True only when the conversion gives exactly one UTF-16 unit per byte.
    return AnsiToWide(S).size() == S.size();
}

std::string StrToHtmlEntities(const std::string& S)
{
    std::string r;
    r.reserve(S.size() * 4);
    for (char16_t u : AnsiToWide(S)) {
        // Each unit alone: a character the code page lacks comes back as "?".
        const std::string a = WideToAnsi(std::u16string_view(&u, 1));
        if (IsSingleByteStr(a))
            r += a;
        else
            r += "&#" + IntToStrTrim(u) + ";";
    }
    // Strips commas from both ends of the built text.
    return TrimCharBoth(r, ",");
}

std::string StrToHexCodes(const std::string& S)
{
    std::string r;
    for (char16_t u : AnsiToWide(S)) {
        // Each unit as at least two hex digits, for example "A" gives "41".
        r += IntToHexZeroPad(u, 2);
        r += ',';
    }
    return TrimCharBoth(r, ",");
}

std::string IntToHexZeroPad(int N, int Digits)
{
    static const char hex[] = "0123456789ABCDEF";
    // Digits outside 0..32 sets no minimum width here. Only a Digits above 32 leaves pad positive,
    // and then at most 14 zeros are added.
    const int want = (Digits < 0 || Digits > 32) ? 0 : Digits;
    std::string h;
    // The unsigned view makes -1 give "FFFFFFFF"; N 10 with Digits 4 gives "000A".
    for (uint32_t v = static_cast<uint32_t>(N); v != 0; v >>= 4)
        h.insert(h.begin(), hex[v & 0xF]);
    if (h.empty())
        h = "0";
    if (static_cast<int>(h.size()) < want)
        h.insert(0, static_cast<size_t>(want) - h.size(), '0');
    const int pad = Digits - static_cast<int>(h.size());
    if (pad > 0)
        h.insert(0, static_cast<size_t>(pad > 14 ? 14 : pad), '0');
    return h;
}

int HexStrToInt(const std::string& Hex)
{
    std::string h = Hex;
    for (char& c : h)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    if (h.empty())
        return 0;
    // A trailing H is dropped, so "1fh" gives 31.
    if (h.back() == 'H')
        h.pop_back();
    uint32_t v = 0;
    for (char c : h) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        // Over eight digits wraps modulo 2^32.
        v = v * 16 + d;
    }
    return static_cast<int>(v);
}

std::string HexToWideStr(const std::string& Hex)
{
    // Only the low 16 bits become the one unit converted.
    const char16_t u = static_cast<char16_t>(static_cast<uint32_t>(HexStrToInt(Hex)) & 0xFFFF);
    return WideToAnsi(std::u16string_view(&u, 1));
}

int VarMaxOf(int A, int B) { return A < B ? B : A; }

int VarMinOf(int A, int B) { return A > B ? B : A; }

TPoint MakePoint(int X, int Y) { return TPoint{X, Y}; }

bool SamePointX(const TPoint& A, const TPoint& B) { return A.X == B.X; }

bool SamePointY(const TPoint& A, const TPoint& B) { return A.Y == B.Y; }

TPoint StrToPointXY(const std::string& S)
{
    // "(3,4)" becomes "3,4" before splitting.
    std::string t = ReplaceStr(ReplaceStr(S, "(", ""), ")", "");
    const int x = SplitFirstInt(",", t);
    const int y = StrToIntZ(t);
    return MakePoint(x, y);
}
