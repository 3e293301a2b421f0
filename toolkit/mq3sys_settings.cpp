/*
 * Keeps the program's settings as key=value lines in the shared list SysSettings, which must exist
 * before any call here. LoadSysSettings fills it from SysEnv.IniFile, rejects a file whose lines
 * are not GBK text, and strips blanks around each key. When loading fails, it empties the list and
 * records the file in SysSettingsUnread. SaveSysSettings and GetSysSettingWhole then refuse that
 * same file, so an unreadable file is neither overwritten by an empty list nor read as zeros.
 */
#include <algorithm>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

TStringList* SysSettings = nullptr;
// Set by a failed load and never cleared here. It is compared through AppFullPath with the current
// SysEnv.IniFile, so pointing IniFile at another file lifts the block.
std::string SysSettingsUnread;

// An empty value is never stored: "nil" stands in for it, and only the exact
// lower-case "nil" reads back as empty.
std::string ListValueStr(const TStrings& List, const std::string& Name)
{
    std::string v = List.Values(Name);
    return v == "nil" ? std::string() : v;
}

int ListValueInt(const TStrings& List, const std::string& Name)
{
    // StrToIntZ gives 0 for a missing key, a blank value or one that IsNumberStr rejects.
    return StrToIntZ(List.Values(Name));
}

std::string GetSysSetting(const std::string& Name) { return ListValueStr(*SysSettings, Name); }

int GetSysSettingInt(const std::string& Name) { return ListValueInt(*SysSettings, Name); }

void SetSysSetting(const std::string& Name, const std::string& Value)
{
    // A value of only blanks is stored as "nil", which ListValueStr reads back as empty; any other
    // value is stored untrimmed.
    SysSettings->SetValues(Name, Trim(Value).empty() ? std::string("nil") : Value);
}

void SaveSysSettings()
{
    // Both paths go through AppFullPath, so two spellings of one file still match.
    if (!SysSettingsUnread.empty() && AppFullPath(SysSettingsUnread) == AppFullPath(SysEnv.IniFile))
        throw EInOutError("Settings not saved: the file \"" + DisplayPath(AppFullPath(SysEnv.IniFile)) +
                          "\" could not be read when the program started, and it is kept as it is until "
                          "a later start reads it.");
    SaveListFile(SysEnv.IniFile, *SysSettings, 1);
}

namespace {

// Settings are GBK text of key=value lines: a file in another form (UTF-16,
// binary) would read as no setting at all, and every numeric key as 0.
void RequireSettingsText(const TStrings& List, const std::string& FileName)
{
    for (int i = 0; i < List.Count(); ++i) {
        const std::string& line = List[i];
        std::string native;
        const bool control = std::any_of(line.begin(), line.end(), [](char c) {
            // Tab is the one byte below 0x20 that is let through; the zero bytes of a UTF-16 file
            // are caught here.
            return static_cast<unsigned char>(c) < 0x20 && c != '\t';
        });
        if (control || !AnsiToUtf8Exact(line, native))
            throw EInOutError("The settings file \"" + DisplayPath(AppFullPath(FileName)) + "\" is not GBK text: line " +
                              std::to_string(i + 1) + " holds " +
                              (control ? "control characters" : "bytes that are no GBK character") +
                              " (saved as UTF-16, or not a settings file?). Settings are lines of key=value in GBK.");
    }
}

} // namespace

void LoadSysSettings()
{
    try {
        LoadListFile(SysEnv.IniFile, *SysSettings, 1);
        RequireSettingsText(*SysSettings, SysEnv.IniFile);
    } catch (...) {
        // Clearing leaves no partly read lines behind. The recorded name blocks saving and
        // whole-number reads of this file, and the exception still reaches the caller.
        SysSettings->Clear();
        SysSettingsUnread = SysEnv.IniFile;
        throw;
    }
    // A key written with blanks around it ("q_size = 192") is that key.
    for (int i = 0; i < SysSettings->Count(); ++i) {
        std::string& line = (*SysSettings)[i];
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        // Example: "q_size = 192" gives the key "q_size" (6 bytes) with eq at 7, so the line
        // becomes "q_size= 192". The value keeps its leading blank.
        if (key.size() != eq)
            line = key + line.substr(eq);
    }
}

int GetSysSettingWhole(const std::string& Name)
{
    const std::string file = DisplayPath(AppFullPath(SysEnv.IniFile));
    if (!SysSettingsUnread.empty() && AppFullPath(SysSettingsUnread) == AppFullPath(SysEnv.IniFile))
        throw EConvertError("The settings file \"" + file + "\" could not be read when the program started, so " + Name +
                          " is not known; mend the file and start the program again.");
    // Trimming here lets a value stored with a leading blank, such as " 192", read as 192; an
    // empty or "nil" value gives 0.
    const std::string v = Trim(GetSysSetting(Name));
    if (v.empty())
        return 0;
    try {
        return StrToInt(v);
    } catch (const EConvertError& e) {
        // StrToInt's own message is kept, prefixed with the file and the key.
        throw EConvertError("The settings file \"" + file + "\", " + Name + ": " + e.Message() +
                            " (a whole number is needed)");
    }
}
