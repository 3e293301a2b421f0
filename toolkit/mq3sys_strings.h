#pragma once
// Numbers, trimming, case-insensitive search and replacement, file names,
// random letters, time stamps and list tidying. Positions count bytes from
// 1; 0 means none. Case folding touches the 26 ASCII letters only.
#include <string>
#include <vector>

#include "platform/Classes.h"

// Numbers
bool IsNumberStr(const std::string& S);
int StrToIntZ(const std::string& S);                 // may raise EConvertError
std::string IntToStrTrim(int N);
std::string IntToStrZeroPad(int N, int Width);
std::string IntToStrThousands(int N);

// Trimming (bytes 0x00..0x20 at both ends)
std::string Trim(const std::string& S);
bool TrimNotEmpty(const std::string& S, std::string& T);
std::string TrimCharLeft(const std::string& S, const std::string& Ch);
std::string TrimCharRight(const std::string& S, const std::string& Ch);
std::string TrimCharBoth(const std::string& S, const std::string& Ch);

// Searching and splitting
std::string LowerCase(const std::string& S);
int PosCI(const std::string& Sub, const std::string& S);
int PosFrom(int Start, const std::string& S, const std::string& Sub);
void SplitFirst(const std::string& Delim, std::string& S, std::string& Head);
int SplitFirstInt(const std::string& Delim, std::string& S);   // may raise EConvertError
void SplitLast(const std::string& Delim, std::string& S, std::string& Tail);
std::string StrBetween(const std::string& S, const std::string& StartDelim, const std::string& EndDelim);

// Replacing
std::string ReplaceAt(const std::string& S, const std::string& New, int Index, int Count);
std::string ReplaceAllCI(const std::string& S, const std::string& Old, const std::string& New);
std::string ReplaceStr(const std::string& S, const std::string& Old, const std::string& New);
std::string ReplaceStrRepeat(const std::string& S, const std::string& Old, const std::string& New);

// File names
std::string LowerFileName(const std::string& Name);
std::string LowerFileExt(const std::string& Name);
std::string ChangeFileExtStr(const std::string& Name, const std::string& Ext);

// Random letters and time stamps
void Randomize();
int Random(int Range);
std::string RandomLetters(int N);
// The long time format the stamps use ("hh:mm:ss" after start-up).
void SetLongTimeFormat(const std::string& Format);
// The class library's date-time text with an empty format: the short date
// (2012-5-6), then, unless the time is 00:00:00, a blank and the time.
std::string DateTimeToStr(int Year, int Month, int Day, int Hour, int Minute, int Second);
std::string NowStr();
std::string NowFileStamp();
std::string DateHourStamp();

// Lists (list modes 1, 2, 3)
void CleanList(TStrings& List);
void SortDedupeList(TStringList& List);
void DedupeListByKey(TStringList& List);
void TrimListSpaces(TStrings& List);
void StrToList(const std::string& S, char Sep, TStrings& List);
int ListFoundIn(const TStrings& List, const std::string& S);

// Names of one kind for a pane line: how many, and the first few.
struct TFirstNames {
    static constexpr size_t kNamed = 5;
    int Count = 0;
    std::vector<std::string> Names;
    void Add(const std::string& Name);
    // "N (a, b, c, d, e, ...)"
    std::string Text() const;
};
