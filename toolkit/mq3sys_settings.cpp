#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

TStringList* SysSettings = nullptr;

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

void SaveSysSettings() { SaveListFile(SysEnv.IniFile, *SysSettings, 1); }
