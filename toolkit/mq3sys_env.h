#pragma once
// The environment record, the settings store, program-relative text and list
// files, and the progress log.
#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "platform/Forms.h"

struct TqsysRec {
    int32_t Reserved1 = 0, Reserved2 = 0;
    int32_t LogCounter = 0;
    int32_t Reserved4 = 0, Reserved5 = 0, Reserved6 = 0, Reserved7 = 0;
    uintptr_t AppHandle = 0;
    int32_t Reserved9 = 0, Reserved10 = 0;
    std::string ExeBaseName, Drive, StartTime, StartTimeOfDay, LogFile, ErrFile, IniFile, ExePath;
    std::string AppDir, SysDir, TmpDir, DatDir, LogDir, BrowserExeName, LastString;
};

extern TqsysRec SysEnv;
extern TStringList* SysSettings;
// A settings file that exists but could not be loaded into the store (set by
// the start-up that failed to read it, cleared by InitSysEnv): the store does
// not hold its content, so SaveSysSettings never writes over it.
extern std::string SysSettingsUnread;
// Kept beside the settings store for the unit's users; nothing reads them.
extern TStringList* SysAuxLists[4];
extern std::string SysScriptLanguage;
// The web-page extensions whose registered opener names the default browser.
extern std::string HtmlExtensions[4];
// Character constants: the full-width forms of ASCII, the Chinese and ASCII
// punctuation pairs, and five groups of GBK symbols.
extern std::u16string SysFullWidthChars, SysChinesePunctChars, SysAsciiPunctChars;
extern std::u16string SysSymbolGroups[5];

// Environment and lists
void InitSysEnv();
// The program folder of an executable's Windows path, with its trailing "\\".
std::string ProgramFolderOf(const std::string& ExeWinPath);
void FreeSysLists();
std::string GetDefaultBrowserCmd();
std::string CleanRegCommand(const std::string& Text);

// Settings
std::string ListValueStr(const TStrings& List, const std::string& Name);
int ListValueInt(const TStrings& List, const std::string& Name);
std::string GetSysSetting(const std::string& Name);
int GetSysSettingInt(const std::string& Name);
void SetSysSetting(const std::string& Name, const std::string& Value);
void SaveSysSettings();
// Loads the settings file into the store; one that cannot be read, or is
// not GBK text, leaves the store empty, is marked unread (never saved over)
// and raises.
void LoadSysSettings();
// A numeric setting: missing or empty gives 0, blanks around the number are
// allowed, anything but a whole number that fits 32 bits raises
// EConvertError naming the file and the key; so does every read while the
// file is marked unread.
int GetSysSettingWhole(const std::string& Name);

// Files
std::string AppFullPath(const std::string& Name);
int WriteTextFileMode(const std::string& FileName, const std::string& Text, int Mode);
void SaveTextFile(const std::string& Name, const std::string& Text);
void AppendTextFile(const std::string& Name, const std::string& Text);
void LoadListFile(const std::string& Name, TStrings& List, int Mode);
void SaveListFile(const std::string& Name, TStrings& List, int Mode);

// Messages and log
void PumpMessages();
void LogToMemo(const std::string& Msg, int Step, TMemo& Memo);

// Unit start and end
void InitSysConsts();
void DoneSysUnit();
