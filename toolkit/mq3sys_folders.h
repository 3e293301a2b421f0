#pragma once
// Folder listing, deletion by mask and name matching.
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/Forms.h"

bool ListFolder(const std::string& Folder, TStrings& List, int Kind);
void DeleteFilesByMask(const std::string& PathMask);
// Empties the picture folder of what the program and its tracer make there:
// pictures (.bmp, .png), outlines (.eps) and outlines still being written
// (.eps.part), whatever the case of the extension. Any other file, folder or
// hidden file is left alone: the folder may be a link to a disk that holds
// the user's own files. Such files that stay (read-only, no access, or not
// a plain file) are named in one pane line. Gives their number.
// Own, when given, takes a name's stem (the name without that ending) and
// says whether the file is one of the stages' own; others stay too.
int DeletePictureFiles(const std::string& Folder, TMemo& Memo,
                       const std::function<bool(const std::string&)>& Own = nullptr);
std::string MatchWildcard(const std::string& Name, const std::string& Mask);
int MatchPatternList(const std::string& Pattern, const std::string& S);
int FilterList(const std::string& Pattern, TStrings& List, int Dedupe);
