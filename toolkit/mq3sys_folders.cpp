/*
 * Lists folders, deletes files by wildcard mask or by picture ending, and matches names against
 * "*" masks and "|"-separated word patterns. DeleteFilesByMask lists through ListFolder and
 * deletes the names MatchWildcard answers for; FilterList keeps the entries MatchPatternList
 * finds. Both deletion loops pump messages after each name.
 */
#include "toolkit/mq3sys_folders.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

bool ListFolder(const std::string& Folder, TStrings& List, int Kind)
{
    const std::string searchPath = ReplaceStr(Folder + "\\*.*", "\\\\", "\\");
    List.Clear();
    bool complete = false;
    // Kind 0 lists files, 1 folders; any other Kind leaves the list empty and returns false.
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
    // Without "*" the whole text is the folder and every file in it goes; "tmp\*.dat" splits into
    // folder "tmp" and mask "*.dat".
    if (PathMask.find('*') != std::string::npos)
        SplitLast("\\", folder, mask);
    folder = TrimCharBoth(folder, "\\");
    const std::string dir = AppFullPath(folder + "\\");
    TStringList files;
    ListFolder(dir, files, 0);
    for (int i = 0; i < files.Count(); ++i) {
        const std::string& name = files[i];
        // A name matches when MatchWildcard gives a non-empty text: "a.dat" under "*.dat" gives
        // "a", while a name of just ".dat" gives "" and stays.
        if (mask.empty() || !MatchWildcard(name, mask).empty())
            DeleteFileWin(dir + name);
        // Thousands of deletions can take seconds; the window keeps painting.
        PumpMessages();
    }
}

namespace {

// ".eps.part" is what earlier tracers left while writing an outline. The
// stem (the name without the ending) in Stem.
bool MadeInPictureFolder(const std::string& Name, std::string& Stem)
{
    static const char* const kEnds[] = {".bmp", ".png", ".eps", ".eps.part"};
    for (const char* e : kEnds) {
        const size_t n = std::strlen(e);
        // The name must be longer than its ending, so a file named just ".png" is no picture;
        // "Tree.EPS.part" ends in ".eps.part" and gives stem "Tree".
        if (Name.size() > n && LowerCase(Name.substr(Name.size() - n)) == e) {
            Stem = Name.substr(0, Name.size() - n);
            return true;
        }
    }
    return false;
}

} // namespace

int DeletePictureFiles(const std::string& Folder, TMemo& Memo, const std::function<bool(const std::string&)>& Own)
{
    const std::string dir = AppFullPath(TrimCharBoth(Folder, "\\") + "\\");
    const std::string search = ReplaceStr(dir + "\\*.*", "\\\\", "\\");
    // The names as the folder gives them (not trimmed): each names its file.
    TStringList plain, all;
    BuildFileList(search, faArchive, plain);
    // A name found only in this wider listing is never passed to DeleteFileWin and counts as kept.
    BuildFileList(search, faArchive | faReadOnly | faSysFile, all);
    const std::set<std::string> deletable(plain.Lines().begin(), plain.Lines().end());
    std::vector<std::string> kept;
    for (const std::string& name : all.Lines()) {
        std::string stem;
        if (!MadeInPictureFolder(name, stem) || (Own && !Own(stem)))
            continue;
        // A read-only picture is kept, as the system keeps it on Windows.
        if (!deletable.count(name) || !DeleteFileWin(dir + name))
            kept.push_back(name);
        // Thousands of deletions can take seconds; the window keeps painting.
        PumpMessages();
    }
    if (kept.empty())
        return 0;
    std::sort(kept.begin(), kept.end());
    TFirstNames names;
    for (const std::string& name : kept)
        names.Add(name);
    // Step -1 adds the line on every call, without the counter prefix that a positive step adds.
    LogToMemo("old files in the picture folder that could not be deleted: " + names.Text(), -1, Memo);
    return names.Count;
}

std::string MatchWildcard(const std::string& Name, const std::string& Mask)
{
    std::string tail = Mask;
    std::string head;
    SplitFirst("*", tail, head);
    // The text after "*" may sit anywhere in the name, not only at its end: under "*.dat",
    // "a.dat.bak" also gives "a".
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
    // A lone "*" gives the name itself, so it matches every non-empty name.
    if (head.empty() && tail.empty())
        return Name;
    return StrBetween(Name, head, tail);
}

int MatchPatternList(const std::string& Pattern, const std::string& S)
{
    // An empty pattern matches everything; "|jpg|png|" is trimmed to "jpg|png" and tested word by
    // word.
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
    // Sorting and de-duplicating happen only for a TStringList; any other list keeps its order and
    // duplicates.
    if (Dedupe == 1) {
        // Every caller hands a string list; a plain TStrings cannot sort itself.
        if (auto* sl = dynamic_cast<TStringList*>(&List))
            SortDedupeList(*sl);
    }
    return List.Count();
}
