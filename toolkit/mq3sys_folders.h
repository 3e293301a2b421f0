#pragma once
// Folder listing, deletion by mask and name matching.
#include <string>

#include "platform/Classes.h"

bool ListFolder(const std::string& Folder, TStrings& List, int Kind);
void DeleteFilesByMask(const std::string& PathMask);
std::string MatchWildcard(const std::string& Name, const std::string& Mask);
int MatchPatternList(const std::string& Pattern, const std::string& S);
int FilterList(const std::string& Pattern, TStrings& List, int Dedupe);
