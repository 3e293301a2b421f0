#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

namespace {

void ProcessListByMode(TStrings& List, int Mode)
{
    if (Mode == 1) {
        CleanList(List);
        return;
    }
    if (Mode != 2 && Mode != 3)
        return;
    auto sortAndDedupe = [Mode](TStringList& l) {
        if (Mode == 2)
            SortDedupeList(l);
        else
            DedupeListByKey(l);
    };
    if (auto* sl = dynamic_cast<TStringList*>(&List)) {
        sortAndDedupe(*sl);
        return;
    }
    TStringList tmp;
    tmp.Assign(List);
    sortAndDedupe(tmp);
    List.Assign(tmp);
}

} // namespace

std::string AppFullPath(const std::string& Name)
{
    const std::string n = Name.find(':') != std::string::npos ? Name : SysEnv.AppDir + Name;
    return ReplaceStr(n, "\\\\", "\\");
}

int WriteTextFileMode(const std::string& FileName, const std::string& Text, int Mode)
{
    const std::string bytes = ReplaceStr(Text, "<q_scr>", "\r\n") + "\r\n";
    const bool existed = FileExists(FileName);
    try {
        // A rewrite goes through a temporary file beside the target, so a
        // failure never leaves the old content empty or half-written.
        if (Mode == 1)
            WriteFileReplace(FileName, bytes);
        else
            AppendFileBytes(FileName, bytes);
    } catch (const EFCreateError& e) {
        // A file that could not come into being is the operating system's
        // error; one that exists and could not be written, an I/O error.
        if (!existed)
            throw EOSError(e.Message());
        throw EInOutError(e.Message());
    }
    return 1;
}

void SaveTextFile(const std::string& Name, const std::string& Text)
{
    WriteTextFileMode(AppFullPath(Name), Text, 1);
}

void AppendTextFile(const std::string& Name, const std::string& Text)
{
    WriteTextFileMode(AppFullPath(Name), Text, 0);
}

void LoadListFile(const std::string& Name, TStrings& List, int Mode)
{
    List.Clear();
    const std::string path = AppFullPath(Name);
    if (FileExists(path))
        List.LoadFromFile(path);
    ProcessListByMode(List, Mode);
}

void SaveListFile(const std::string& Name, TStrings& List, int Mode)
{
    ProcessListByMode(List, Mode);
    SaveTextFile(Name, List.Text());
}
