#pragma once
// The ANSI code page of the program is GBK (code page 936). Texts travel as
// byte strings in it; these convert at the edges (Qt, file names, FreeType).
#include <string>
#include <string_view>

// MultiByteToWideChar semantics: a byte that starts no valid character, and a
// lone lead byte at the end, give "?".
std::u16string AnsiToWide(std::string_view ansi);
// WideCharToMultiByte semantics: a character the code page lacks gives "?".
std::string WideToAnsi(std::u16string_view wide);

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// For paths, where a "?" in place of a lost character would name another
// file: false, and Out untouched, when a byte starts no GBK character ...
bool AnsiToUtf8Exact(std::string_view ansi, std::string& out);
// ... or when the UTF-8 text is malformed or does not come back unchanged
// from GBK.
bool Utf8ToAnsiExact(std::string_view utf8, std::string& out);

// Whether the code page holds the character, so that it comes back unchanged
// from WideToAnsi and AnsiToWide (no "?", no stand-in of like form).
bool AnsiHolds(char32_t c);

// For the program's own Chinese texts, which the sources hold as UTF-8.
inline std::string U8(std::string_view utf8) { return Utf8ToAnsi(utf8); }
