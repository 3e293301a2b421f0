#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/FileIO.h"
#include "platform/Registry.h"
#include "toolkit/StrFuncs2012.h"
#include "toolkit/mq3sys_consts.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

TqsysRec SysEnv;
TStringList* SysAuxLists[4] = {};
std::string SysScriptLanguage;
std::string HtmlExtensions[4] = {".HTM", ".HTML", ".SHTML", ".SHTM"};
std::u16string SysFullWidthChars, SysChinesePunctChars, SysAsciiPunctChars;
std::u16string SysSymbolGroups[5];

namespace {

// 0 before the unit start, 1 while it runs, 2 after its end: each of the
// start and the end does its work once.
int SysUnitCounter = 0;

// Registry values beyond this are skipped like a missing value.
constexpr uint32_t kRegValueBuffer = 1025;

// The key's default value as text (up to its first zero byte); false when it
// has none or it does not fit the buffer.
bool ReadDefaultText(HKEY key, std::string& text)
{
    uint32_t size = 0;
    if (RegQueryDefaultValue(key, nullptr, size) != ERROR_SUCCESS)
        return false;
    char buf[kRegValueBuffer] = {};
    size = sizeof buf;
    if (RegQueryDefaultValue(key, buf, size) != ERROR_SUCCESS)
        return false;
    text.assign(buf, ::strnlen(buf, std::min<size_t>(size, sizeof buf)));
    return true;
}

// The cleaned command of a "...\shell\open\command" key, empty when the key
// is missing or holds no text.
std::string CommandOfKey(HKEY parent, const std::string& subKey)
{
    HKEY key = 0;
    if (RegOpenKeyRead(parent, subKey, key) != ERROR_SUCCESS)
        return {};
    std::string cmd;
    const bool ok = ReadDefaultText(key, cmd) && !cmd.empty();
    RegCloseKey(key);
    return ok ? CleanRegCommand(cmd) : std::string();
}

void ClearEnvStrings()
{
    for (std::string* s : {&SysEnv.ExeBaseName, &SysEnv.Drive, &SysEnv.StartTime, &SysEnv.StartTimeOfDay,
                           &SysEnv.LogFile, &SysEnv.ErrFile, &SysEnv.IniFile, &SysEnv.ExePath, &SysEnv.AppDir,
                           &SysEnv.SysDir, &SysEnv.TmpDir, &SysEnv.DatDir, &SysEnv.LogDir,
                           &SysEnv.BrowserExeName, &SysEnv.LastString})
        s->clear();
}

} // namespace

void InitSysEnv()
{
    Randomize();
    SetLongTimeFormat("hh:mm:ss");
    InitNeighbourOffsets();
    InitColorTable();
    InitPunctTable();
    SysScriptLanguage = "paxJavaScript";
    InitWidePunctList();

    // A second fill replaces the lists instead of leaking them.
    FreeSysLists();
    SysSettings = new TStringList;
    SysSettingsUnread.clear();
    for (auto*& l : SysAuxLists)
        l = new TStringList;

    SysEnv.LogCounter = 0;
    SysEnv.LastString.clear();
    SysEnv.Reserved4 = 0;
    SysEnv.Reserved5 = 0;
    SysEnv.Reserved6 = 1;

    SysEnv.AppDir = ProgramFolderOf(ExeFileNameWin());

    SysEnv.Drive.clear();
    if (SysEnv.AppDir.find(':') != std::string::npos) {
        std::string rest = SysEnv.AppDir;
        std::string drive;
        SplitFirst(":", rest, drive);
        SysEnv.Drive = drive;
        SysEnv.AppDir = drive + ":" + rest;
    }

    SysEnv.SysDir = SysEnv.AppDir + "sys\\";
    SysEnv.TmpDir = SysEnv.AppDir + "tmp\\";
    SysEnv.DatDir = SysEnv.AppDir + "dat\\";
    SysEnv.LogDir = SysEnv.TmpDir;

    SysEnv.ExePath = ExeFileNameWin();
    std::string path = SysEnv.ExePath;
    std::string fileName;
    SplitLast("\\", path, fileName);
    std::string baseName;
    SplitFirst(".", fileName, baseName);
    SysEnv.ExeBaseName = baseName;

    SysEnv.IniFile = SysEnv.SysDir + SysEnv.ExeBaseName + ".ini";

    SysEnv.StartTime = NowStr();
    std::string timeOfDay = SysEnv.StartTime;
    std::string date;
    SplitFirst(" ", timeOfDay, date);
    SysEnv.StartTimeOfDay = timeOfDay;

    SysEnv.LogFile = SysEnv.LogDir + SysEnv.ExeBaseName + "_" + DateHourStamp() + "_log.dat";
    SysEnv.ErrFile = SysEnv.LogDir + SysEnv.ExeBaseName + "_" + DateHourStamp() + "_err.dat";

    // Nothing reads the handle; any stable non-zero value serves.
    SysEnv.AppHandle = static_cast<uintptr_t>(::getpid());
    SysEnv.Reserved10 = 0;

    SysEnv.BrowserExeName = LowerFileName(ReplaceStrRepeat(GetDefaultBrowserCmd(), "\"", ""));
}

// Up to and with the last "\\", untrimmed: a folder name may end in a
// blank, and a trimmed path would name the sibling folder. Walked by GBK
// character, since a trail byte may equal "\\".
std::string ProgramFolderOf(const std::string& ExeWinPath)
{
    size_t end = 0;
    for (size_t i = 0; i < ExeWinPath.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ExeWinPath[i]);
        if (c >= 0x81 && i + 1 < ExeWinPath.size())
            ++i;
        else if (c == '\\')
            end = i + 1;
    }
    return end == 0 ? std::string("\\") : ExeWinPath.substr(0, end);
}

void FreeSysLists()
{
    delete SysSettings;
    SysSettings = nullptr;
    for (auto*& l : SysAuxLists) {
        delete l;
        l = nullptr;
    }
}

std::string GetDefaultBrowserCmd()
{
    for (const std::string& ext : HtmlExtensions) {
        HKEY extKey = 0;
        if (ext.empty() || RegOpenKeyRead(HKEY_CLASSES_ROOT, ext, extKey) != ERROR_SUCCESS)
            continue;
        std::string progId;
        if (!ReadDefaultText(extKey, progId)) {
            RegCloseKey(extKey);
            continue;
        }
        std::string cmd;
        if (!progId.empty())
            cmd = CommandOfKey(HKEY_CLASSES_ROOT, progId + "\\shell\\open\\command");
        if (cmd.empty())
            cmd = CommandOfKey(extKey, "shell\\open\\command");
        RegCloseKey(extKey);
        if (!cmd.empty())
            return cmd;
    }
    return {};
}

// Drops every "%" with the character after it. The last character is never
// examined, so a "%" at the very end stays.
std::string CleanRegCommand(const std::string& Text)
{
    std::string s = Text;
    size_t i = 0;
    while (i + 1 < s.size()) {
        if (s[i] == '%')
            s.erase(i, 2);
        else
            ++i;
    }
    return s;
}

void InitSysConsts()
{
    if (SysUnitCounter != 0)
        return;
    SysUnitCounter = 1;
    SysFullWidthChars = FullWidthText;
    SysChinesePunctChars = ChinesePunctText;
    SysAsciiPunctChars = AsciiPunctText;
    SysSymbolGroups[0] = u"ΑΒΓΔΕΖΗΘαβγδεζηθАБВГабвгāáǎà§№→←";
    SysSymbolGroups[1] = u"─━│┃┄┅┆┇┈┉┊┋┌┍┎┏┐┑┒┓└┕┖┗┘┙┚┛〈〉《》「」『』〖〗【】";
    SysSymbolGroups[2] = u"①②③④⑤⑴⑵⑶⒈⒉㈠㈡￥￡±×÷≠≤≥";
    SysSymbolGroups[3] = u"［］｛｝（）〔〕○●◎◇◆□■△▲▽▼★☆▁▂▃▄▅▆▇█▉▊▋▌▍▎";
    SysSymbolGroups[4] = u"ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじァアィイゥウェエォオカガキギクグ※〓♂♀℃‰々〆";
}

void DoneSysUnit()
{
    if (SysUnitCounter == 2)
        return;
    SysUnitCounter = 2;
    SysFullWidthChars.clear();
    SysChinesePunctChars.clear();
    SysAsciiPunctChars.clear();
    for (auto& g : SysSymbolGroups)
        g.clear();
    ClearEnvStrings();
    ClearSysConstTables();
    SysScriptLanguage.clear();
    for (auto& e : HtmlExtensions)
        e.clear();
}
