#pragma once
// Character constants of the string routines: full-width forms, the pairs of
// ASCII and Chinese punctuation, box-drawing groups, the Base64 and UTF-7
// alphabets and the URL scheme prefixes.
#include <string>
#include <string_view>
#include <vector>

// The texts the wide constants receive at start-up. mq3sys keeps copies of
// the first three under its own names.
inline constexpr std::u16string_view FullWidthText =
    u"\u3000！＂＃＄％＆＇（）＊＋，－。／０１２３４５６７８９：；＜＝＞？＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯ"
    u"ＰＱＲＳＴＵＶＷＸＹＺ［＼］＾＿｀ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝～";
inline constexpr std::u16string_view AsciiPunctText = u"\\.,;:?!_-|()[]{}<>\"\"''";
inline constexpr std::u16string_view ChinesePunctText = u"、。，；：？！＿—｜〔〕［］｛｝《》“”‘’";

// Empty until InitStrFuncsConsts.
extern std::u16string FullWidthChars;
extern std::u16string AsciiPunctChars, ChinesePunctChars;   // paired by position
extern std::u16string BoxDrawGroups[11];
extern std::u16string BoxDoubleChars, BoxHeavyChars, BoxLightChars;

// Hold their texts from the start.
extern std::string Base64Chars;
extern std::string Utf7DirectChars, Utf7OptionalChars, Utf7SpaceChars;
extern std::string UrlSchemePrefixes[6];

// Declared for the string routines' callers; nothing assigns them.
extern std::vector<std::u16string> WideStrArray;
extern std::u16string WideStrText1, WideStrText2;

void InitStrFuncsConsts();
void DoneStrFuncsConsts();
