#pragma once
// Character codes, hexadecimal texts, points and min/max of two values.
#include <string>

#include "platform/Types.h"

bool IsSingleByteStr(const std::string& S);
std::string StrToHtmlEntities(const std::string& S);
std::string StrToHexCodes(const std::string& S);
std::string IntToHexZeroPad(int N, int Digits);
int HexStrToInt(const std::string& Hex);
std::string HexToWideStr(const std::string& Hex);

// Every caller passes and reads back integers.
int VarMaxOf(int A, int B);
int VarMinOf(int A, int B);

TPoint MakePoint(int X, int Y);
bool SamePointX(const TPoint& A, const TPoint& B);
bool SamePointY(const TPoint& A, const TPoint& B);
TPoint StrToPointXY(const std::string& S);   // may raise EConvertError
