/*
 * Converts between GBK byte strings, UTF-16 and UTF-8. A single Tables object is built on the
 * first call through T() from the C library's iconv converters. It holds a decode table for single
 * bytes, one for lead/trail pairs, and a reverse table from UTF-16 unit to bytes, so that later
 * GBK work is look-ups only. UTF-8 is converted by hand, always passing through UTF-16. The Exact
 * variants refuse instead of writing '?', and Utf8ToAnsiExact also checks that GBK gives back the
 * same UTF-8.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Decoding and encoding tables, built once from the C library's CP936
// converter so that every later conversion is a table look-up.
struct Tables {
    std::array<char16_t, 256> single{};          // 0 = no single-byte character
    std::vector<char16_t> pair;                   // [lead*256+trail], 0 = none
    std::vector<uint16_t> encode;                 // unit -> bytes (hi=lead), 0 = none
    Tables() : pair(65536, 0), encode(65536, 0)
    {
        // Resets the converter's state, then accepts only a conversion that uses all N bytes and
        // yields exactly two output bytes, one UTF-16 unit. A failure, leftover input or a
        // surrogate pair gives false.
        auto conv = [](iconv_t cd, const char* in, size_t n, char16_t& out) {
            char buf[8];
            char* ip = const_cast<char*>(in);
            size_t il = n;
            char* op = buf;
            size_t ol = sizeof buf;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || op - buf != 2)
                return false;
            out = static_cast<char16_t>(static_cast<unsigned char>(buf[0]) |
                                        (static_cast<unsigned char>(buf[1]) << 8));
            return true;
        };
        iconv_t cd = iconv_open("UTF-16LE", "CP936");
        // The C library's CP936 leaves out the user-defined areas, which the
        // Windows code page maps to the private use area just as GB18030's
        // two-byte part does: those gaps are filled from GB18030.
        iconv_t gb = iconv_open("UTF-16LE", "GB18030");
        // Bytes below 0x80 map to themselves without asking the converter.
        for (int b = 0; b < 0x80; ++b)
            single[b] = static_cast<char16_t>(b);
        for (int b = 0x80; b < 0x100; ++b) {
            char c = static_cast<char>(b);
            char16_t u;
            if (conv(cd, &c, 1, u))
                single[b] = u;
        }
        // These two bytes get fixed units only when the converter left them empty.
        if (!single[0x80])
            single[0x80] = 0x20AC;
        if (!single[0xFF])
            single[0xFF] = 0xF8F5;
        // Leads 0x81–0xFE with trails 0x40–0xFE, skipping 0x7F, form the two-byte space. Each pair
        // is tried in CP936 first, then in GB18030 if that converter opened.
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char16_t u;
                if (conv(cd, two, 2, u) || (gb != reinterpret_cast<iconv_t>(-1) && conv(gb, two, 2, u)))
                    pair[lead * 256 + trail] = u;
            }
        if (gb != reinterpret_cast<iconv_t>(-1))
            iconv_close(gb);
        iconv_close(cd);
        // Pairs are entered from the highest down, so when several pairs decode to the same unit,
        // the lowest pair is written last and becomes its encoding.
        for (int lead = 0xFE; lead >= 0x81; --lead)
            for (int trail = 0xFE; trail >= 0x40; --trail) {
                char16_t u = pair[lead * 256 + trail];
                if (u)
                    encode[u] = static_cast<uint16_t>(lead * 256 + trail);
            }
        // Single bytes are entered after all pairs, so they take precedence over any pair for the
        // same unit. Byte 0 writes 0 to encode[0], which WideToAnsi never reads, since units below
        // 0x80 bypass the table.
        for (int b = 0xFF; b >= 0; --b)
            if (single[b] || b == 0)
                encode[single[b]] = static_cast<uint16_t>(b);
    }
};

// The table is a function-local static, so it is built once on the first call, and the language
// makes concurrent first calls wait for it.
const Tables& T()
{
    static const Tables t;
    return t;
}

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Writes 1 to 4 bytes chosen by range. For example, 0x4E2D is below 0x10000 and gives E4 B8 AD.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A byte that starts no sequence, a sequence cut short or broken by a non-continuation byte, or a
// value above 0x10FFFF gives one '?' and advances a single byte, so the next byte is tried as a
// fresh start.
std::u16string Utf8ToWide(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else { out += u'?'; ++i; continue; }
        bool ok = i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok || cp > 0x10FFFF) { out += u'?'; ++i; continue; }
        i += n;
        // A value beyond the first plane becomes a surrogate pair. For example, 0x1F600 minus
        // 0x10000 is 0xF600, which gives 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string WideToUtf8(std::u16string_view w)
{
    std::string out;
    out.reserve(w.size() * 3);
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = w[i];
        // Only a high surrogate directly followed by a low one is combined; an unpaired half is
        // written as its own three-byte form.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace

namespace {
// Decodes the code page's bytes; a byte that stands for no character gives
// '?', or false at once when Exact.
bool DecodeAnsi(std::string_view ansi, std::u16string& out, bool Exact)
{
    const Tables& t = T();
    out.reserve(out.size() + ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ansi[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            continue;
        }
        // A lead byte is tried first as a pair with the next byte. If the pair has no entry, or
        // the lead is the last byte, it falls back to the single table and only that one byte is
        // consumed, so the byte after it starts afresh.
        if (IsLead(c) && i + 1 < ansi.size()) {
            const char16_t u = t.pair[c * 256 + static_cast<unsigned char>(ansi[i + 1])];
            if (u) {
                out += u;
                ++i;
                continue;
            }
        }
        if (!t.single[c] && Exact)
            return false;
        out += t.single[c] ? t.single[c] : u'?';
    }
    return true;
}
} // namespace

std::u16string AnsiToWide(std::string_view ansi)
{
    std::u16string out;
    DecodeAnsi(ansi, out, false);
    return out;
}

std::string WideToAnsi(std::u16string_view wide)
{
    const Tables& t = T();
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t u : wide) {
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        // A value above 0xFF is a lead and trail byte, written lead first; a lower value is one
        // byte.
        const uint16_t e = t.encode[u];
        if (e == 0) {
            out += '?';
        } else if (e > 0xFF) {
            out += static_cast<char>(e >> 8);
            out += static_cast<char>(e & 0xFF);
        } else {
            out += static_cast<char>(e);
        }
    }
    return out;
}

bool AnsiHolds(char32_t c)
{
    if (c < 0x80)
        return true;
    // Surrogates are halves, never characters; the code page has nothing
    // beyond the first plane.
    if (c > 0xFFFF || (c >= 0xD800 && c < 0xE000))
        return false;
    const Tables& t = T();
    const uint16_t e = t.encode[c];
    if (e == 0)
        return false;
    // The entry counts only when decoding it gives C back.
    return e > 0xFF ? t.pair[e] == c : t.single[e] == c;
}

namespace {
// Both encodings keep the first 128 characters as they are; most file names
// are made of them alone.
bool PlainAscii(std::string_view s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

// Text of ASCII alone is copied as it is; any other text passes through UTF-16.
std::string Utf8ToAnsi(std::string_view utf8)
{
    if (PlainAscii(utf8))
        return std::string(utf8);
    return WideToAnsi(Utf8ToWide(utf8));
}

std::string AnsiToUtf8(std::string_view ansi)
{
    if (PlainAscii(ansi))
        return std::string(ansi);
    return WideToUtf8(AnsiToWide(ansi));
}

bool AnsiToUtf8Exact(std::string_view ansi, std::string& out)
{
    if (PlainAscii(ansi)) {
        out.assign(ansi);
        return true;
    }
    std::u16string wide;
    if (!DecodeAnsi(ansi, wide, true))
        return false;
    out = WideToUtf8(wide);
    return true;
}

// The text is converted to GBK, decoded exactly and compared with the input. A '?' written for a
// character GBK lacks, or for a malformed UTF-8 byte, makes the two differ, while a literal '?' in
// the input comes back unchanged and passes.
bool Utf8ToAnsiExact(std::string_view utf8, std::string& out)
{
    if (PlainAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    std::string ansi = WideToAnsi(Utf8ToWide(utf8));
    std::string back;
    if (!AnsiToUtf8Exact(ansi, back) || back != utf8)
        return false;
    out = std::move(ansi);
    return true;
}
