#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

TStringList* SysSettings = nullptr;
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
    return StrToIntZ(List.Values(Name));
}

std::string GetSysSetting(const std::string& Name) { return ListValueStr(*SysSettings, Name); }

int GetSysSettingInt(const std::string& Name) { return ListValueInt(*SysSettings, Name); }

void SetSysSetting(const std::string& Name, const std::string& Value)
{
    SysSettings->SetValues(Name, Trim(Value).empty() ? std::string("nil") : Value);
}

void SaveSysSettings()
{
    if (!SysSettingsUnread.empty() && AppFullPath(SysSettingsUnread) == AppFullPath(SysEnv.IniFile))
        throw EInOutError("Settings not saved: the file \"" + DisplayPath(AppFullPath(SysEnv.IniFile)) +
                          "\" could not be read when the program started, and it is kept as it is until "
                          "a later start reads it.");
    SaveListFile(SysEnv.IniFile, *SysSettings, 1);
}
