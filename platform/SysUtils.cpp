/*
 * Supports the exception family and message text. Each Exception keeps its GBK message and a UTF-8
 * copy made once, which what() returns. CutForMessage limits quoted text to 200 GBK characters,
 * and StrToInt is a strict decimal parser that reports every rejected text through
 * RaiseConvertError.
 */
#include "platform/SysUtils.h"

#include <cerrno>
#include <climits>

#include "platform/CodePage.h"

Exception::Exception(std::string ansiMessage)
    : message_(std::move(ansiMessage)), utf8_(AnsiToUtf8(message_)) {}

std::string CutForMessage(const std::string& ansi)
{
    constexpr size_t kMaxChars = 200;
    size_t i = 0;
    for (size_t chars = 0; i < ansi.size() && chars < kMaxChars; ++chars)
        i += static_cast<unsigned char>(ansi[i]) >= 0x81 && i + 1 < ansi.size() ? 2 : 1;   // GBK: lead and trail
    // 250 ASCII bytes become the first 200 followed by "...".
    return i < ansi.size() ? ansi.substr(0, i) + "..." : ansi;
}

std::string QuoteForMessage(const std::string& ansi) { return "\"" + CutForMessage(ansi) + "\""; }

void RaiseConvertError(const std::string& text)
{
    throw EConvertError("'" + CutForMessage(text) + "' is not a valid integer value");
}

int StrToInt(const std::string& s)
{
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    // An empty text, or a lone sign, is rejected; no blanks are allowed anywhere.
    if (i == s.size())
        RaiseConvertError(s);
    long long v = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < '0' || c > '9')
            RaiseConvertError(s);
        v = v * 10 + (c - '0');
        // INT_MAX + 1 is let through so that "-2147483648" parses. The check on each digit also
        // keeps v far from long long overflow.
        if (v > static_cast<long long>(INT_MAX) + 1)
            RaiseConvertError(s);
    }
    if (neg)
        v = -v;
    // "2147483648" passes the loop but is rejected here, since it is only valid when negated.
    if (v > INT_MAX || v < INT_MIN)
        RaiseConvertError(s);
    return static_cast<int>(v);
}
