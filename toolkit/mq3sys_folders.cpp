#include "toolkit/mq3sys_folders.h"

#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

bool ListFolder(const std::string& Folder, TStrings& List, int Kind)
{
    const std::string searchPath = ReplaceStr(Folder + "\\*.*", "\\\\", "\\");
    List.Clear();
    bool complete = false;
    if (Kind == 0)
        complete = BuildFileList(searchPath, faArchive, List);
    else if (Kind == 1)
        complete = BuildFileList(searchPath, faDirectory, List);
    CleanList(List);
    return complete;
}

void DeleteFilesByMask(const std::string& PathMask)
{
    std::string folder = PathMask;
    std::string mask;
    if (PathMask.find('*') != std::string::npos)
        SplitLast("\\", folder, mask);
    folder = TrimCharBoth(folder, "\\");
    const std::string dir = AppFullPath(folder + "\\");
    TStringList files;
    ListFolder(dir, files, 0);
    for (int i = 0; i < files.Count(); ++i) {
        const std::string& name = files[i];
        if (mask.empty() || !MatchWildcard(name, mask).empty())
            DeleteFileWin(dir + name);
        // Thousands of deletions can take seconds; the window keeps painting.
        PumpMessages();
    }
}

std::string MatchWildcard(const std::string& Name, const std::string& Mask)
{
    std::string tail = Mask;
    std::string head;
    SplitFirst("*", tail, head);
    if (head.empty() && !tail.empty()) {
        std::string rest = Name;
        std::string before;
        if (PosCI(tail, Name) > 0) {
            SplitFirst(tail, rest, before);
            return before;
        }
        return {};
    }
    if (tail.empty() && !head.empty()) {
        std::string rest = Name;
        std::string before;
        if (PosCI(head, Name) > 0) {
            SplitFirst(head, rest, before);
            return rest;
        }
        return {};
    }
    if (head.empty() && tail.empty())
        return Name;
    return StrBetween(Name, head, tail);
}

int MatchPatternList(const std::string& Pattern, const std::string& S)
{
    if (Pattern.empty())
        return 1;
    const std::string p = TrimCharBoth(Trim(Pattern), "|");
    if (p.find('|') == std::string::npos)
        return PosCI(p, S);
    TStringList words;
    StrToList(p, '|', words);
    return ListFoundIn(words, S);
}

int FilterList(const std::string& Pattern, TStrings& List, int Dedupe)
{
    const int count = List.Count();
    for (int i = 0; i < count; ++i)
        if (MatchPatternList(Pattern, List[i]) == 0)
            List[i].clear();
    CleanList(List);
    if (Dedupe == 1) {
        // Every caller hands a string list; a plain TStrings cannot sort itself.
        if (auto* sl = dynamic_cast<TStringList*>(&List))
            SortDedupeList(*sl);
    }
    return List.Count();
}
