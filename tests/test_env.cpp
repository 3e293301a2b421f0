/*
 * Tests the system-environment routines: stripping placeholders from registry commands, a registry
 * view of HKEY_CLASSES_ROOT built from desktop data, default-browser lookup, the SysEnv record
 * from InitSysEnv, the character constants, and the once-only start and end of the unit.
 * XdgFixture points the XDG variables at a fixture folder for one test's lifetime and puts the old
 * values back when it is destroyed, so each test or loop pass sees only its own fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Registry.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

namespace {

// Points the XDG folders at one fixture under tests/data/env (a missing
// fixture means nothing is registered).
class XdgFixture {
public:
    // The root is KQ_TEST_DATA_DIR/env/<name>. Each Set records the variable's prior value before
    // overwriting it, which is what the destructor restores.
    explicit XdgFixture(const std::string& name)
    {
        const std::string root = std::string(KQ_TEST_DATA_DIR) + "/env/" + name;
        Set("XDG_CONFIG_HOME", root + "/config");
        Set("XDG_CONFIG_DIRS", root + "/etc");
        Set("XDG_DATA_HOME", root + "/data");
        Set("XDG_DATA_DIRS", root + "/share");
    }
    // A variable recorded as "" is unset, whether it was unset before or set to an empty string;
    // any other value is set back.
    ~XdgFixture()
    {
        for (auto& [var, old] : saved_)
            old.empty() ? ::unsetenv(var.c_str()) : ::setenv(var.c_str(), old.c_str(), 1);
    }

private:
    void Set(const char* var, const std::string& value)
    {
        // getenv returns null for an unset variable, and that is stored as "".
        const char* old = std::getenv(var);
        saved_.emplace_back(var, old ? old : "");
        ::setenv(var, value.c_str(), 1);
    }
    // Pairs of variable name and prior value, in the order they were set.
    std::vector<std::pair<std::string, std::string>> saved_;
};

} // namespace

// Each '%' removes itself and the next character, and scanning resumes after the pair. For "%%%",
// the first two go and the third is the last character, so "%" remains.
TEST(CleanRegCommand, DropsEveryPercentWithTheCharacterAfterIt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a %1", "a "},
        {"\"x\" \"%1\"", "\"x\" \"\""},   // a quoted %1 keeps its quotes
        {"a%", "a%"},                     // the last character is never examined
        {"%%", ""},
        {"%%%", "%"},
        {"x%1%2y", "xy"},
        {"browser.exe", "browser.exe"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanRegCommand(c.in), c.out) << c.in;
}

TEST(ClassesRoot, AnswersExtensionsAndCommandsFromTheDesktopData)
{
    XdgFixture xdg("xdg");
    HKEY ext = 0;
    ASSERT_EQ(RegOpenKeyRead(HKEY_CLASSES_ROOT, ".SHTM", ext), ERROR_SUCCESS);
    uint32_t size = 0;
    // A null buffer asks only for the size. That size counts the terminating NUL: sizeof
    // "text/html" is 10.
    ASSERT_EQ(RegQueryDefaultValue(ext, nullptr, size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof "text/html");
    char small[4];
    uint32_t smallSize = sizeof small;
    // A 4-byte buffer is too small for the value, so the call reports ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryDefaultValue(ext, small, smallSize), ERROR_MORE_DATA);
    char buf[64];
    uint32_t bufSize = sizeof buf;
    ASSERT_EQ(RegQueryDefaultValue(ext, buf, bufSize), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "text/html");

    HKEY sub = 0;
    EXPECT_EQ(RegOpenKeyRead(ext, "shell\\open\\command", sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyRead(HKEY_CLASSES_ROOT, ".kqnone", sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyRead(HKEY_CLASSES_ROOT, "TEXT/HTML\\Shell\\Open\\Command", sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(ext), ERROR_SUCCESS);
    // A handle closed once is rejected when it is closed again.
    EXPECT_EQ(RegCloseKey(ext), ERROR_INVALID_HANDLE);
}

TEST(GetDefaultBrowserCmd, FindsTheDefaultDesktopEntry)
{
    const struct {
        const char* fixture;
        const char* cmd;
    } cases[] = {
        // the first installed entry of the user's list, its field code gone
        {"xdg", "\"/opt/kq web/KQWeb\" --new-window "},
        // the legacy defaults.list of a data folder
        {"legacy", "kqold -a "},
        // a glob of the first extension, ".HTM", maps it to its own type
        {"globs", "kqpage \"\""},
        // added associations name no default
        {"added", ""},
        // a command beyond the 1024-character value buffer is skipped
        {"long", ""},
        {"none", ""},
    };
    for (const auto& c : cases) {
        // The fixture is built and destroyed on each pass, so each case starts from restored
        // variables.
        XdgFixture xdg(c.fixture);
        EXPECT_EQ(GetDefaultBrowserCmd(), c.cmd) << c.fixture;
    }
}

TEST(InitSysEnv, FillsTheRecordFromTheProgramsName)
{
    XdgFixture xdg("xdg");
    InitSysEnv();
    const std::string exe = ExeFileNameWin();
    // The folder keeps the trailing backslash. If the name had no backslash, rfind gives npos,
    // npos + 1 is 0, and the folder would be empty.
    const std::string folder = exe.substr(0, exe.rfind('\\') + 1);

    EXPECT_EQ(SysEnv.ExePath, exe);
    EXPECT_EQ(SysEnv.AppDir, folder);
    EXPECT_EQ(SysEnv.AppDir.substr(0, 3), "Z:\\");
    EXPECT_EQ(SysEnv.Drive, "Z");
    EXPECT_EQ(SysEnv.SysDir, folder + "sys\\");
    EXPECT_EQ(SysEnv.TmpDir, folder + "tmp\\");
    EXPECT_EQ(SysEnv.DatDir, folder + "dat\\");
    EXPECT_EQ(SysEnv.LogDir, SysEnv.TmpDir);
    EXPECT_EQ(SysEnv.ExeBaseName, "test_env");
    EXPECT_EQ(SysEnv.IniFile, folder + "sys\\test_env.ini");

    // Regex metacharacters in TmpDir are escaped so the path matches literally. After it come a
    // field with no '_' or '\', an optional two-digit suffix, and a kind that group 2 captures.
    const std::regex logName(std::regex_replace(SysEnv.TmpDir, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                             R"(test_env_[^_\\]+(_\d\d)?_(log|err)\.dat)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(SysEnv.LogFile, m, logName)) << SysEnv.LogFile;
    EXPECT_EQ(m[2], "log");
    ASSERT_TRUE(std::regex_match(SysEnv.ErrFile, m, logName)) << SysEnv.ErrFile;
    EXPECT_EQ(m[2], "err");

    // StartTimeOfDay is empty or hh:mm:ss. When it is set, StartTime ends with a blank plus those
    // 8 characters, which is 9 characters in all.
    EXPECT_TRUE(std::regex_match(SysEnv.StartTimeOfDay, std::regex(R"((\d\d:\d\d:\d\d)?)"))) << SysEnv.StartTimeOfDay;
    if (!SysEnv.StartTimeOfDay.empty()) {
        EXPECT_EQ(SysEnv.StartTime.substr(SysEnv.StartTime.size() - 9), " " + SysEnv.StartTimeOfDay);
    }

    EXPECT_EQ(SysEnv.LogCounter, 0);
    EXPECT_EQ(SysEnv.Reserved6, 1);
    EXPECT_NE(SysEnv.AppHandle, 0u);
    EXPECT_EQ(SysScriptLanguage, "paxJavaScript");
    ASSERT_NE(SysSettings, nullptr);
    EXPECT_EQ(SysSettings->Count(), 0);
    for (auto* l : SysAuxLists)
        EXPECT_NE(l, nullptr);
    // quotes removed, lower-cased; a POSIX path holds no "\" or ":" to cut at
    EXPECT_EQ(SysEnv.BrowserExeName, "/opt/kq web/kqweb --new-window ");
    // named, never created
    EXPECT_FALSE(DirectoryExists(SysEnv.SysDir));
    EXPECT_FALSE(DirectoryExists(SysEnv.TmpDir));

    // FreeSysLists releases the settings list and leaves SysSettings null.
    FreeSysLists();
    EXPECT_EQ(SysSettings, nullptr);
}

TEST(InitSysEnv, NoBrowserRegisteredLeavesItsNameEmpty)
{
    XdgFixture xdg("none");
    InitSysEnv();
    EXPECT_EQ(SysEnv.BrowserExeName, "");
    FreeSysLists();
}

TEST(SysConsts, HoldTheirCharacters)
{
    InitSysConsts();
    ASSERT_EQ(SysFullWidthChars.size(), 95u);
    for (size_t i = 0; i < SysFullWidthChars.size(); ++i) {
        // Indexes 0 and 14 hold their own characters. Every other index i holds 0xFF00 + i, so i =
        // 33 expects 0xFF21.
        const char16_t want = i == 0 ? u'\u3000' : i == 14 ? u'。' : static_cast<char16_t>(0xFF00 + i);
        EXPECT_EQ(SysFullWidthChars[i], want) << i;
    }
    EXPECT_EQ(SysAsciiPunctChars, u"\\.,;:?!_-|()[]{}<>\"\"''");
    EXPECT_EQ(SysChinesePunctChars.size(), 22u);
    EXPECT_EQ(SysChinesePunctChars.substr(18, 4), u"“”‘’");

    const size_t counts[5] = {32, 40, 20, 35, 48};
    for (int g = 0; g < 5; ++g) {
        ASSERT_EQ(SysSymbolGroups[g].size(), counts[g]) << g;
        // Each symbol must convert to exactly two ANSI bytes and convert back to itself.
        for (char16_t c : SysSymbolGroups[g]) {
            const std::string gbk = WideToAnsi(std::u16string(1, c));
            EXPECT_TRUE(gbk.size() == 2 && AnsiToWide(gbk)[0] == c) << g << " U+" << std::hex << int(c);
        }
    }
}

TEST(SysUnitDeathTest, StartAndEndRunOnce)
{
    // The body runs in a child process, so this unit's torn-down state stays out of other tests. A
    // second InitSysConsts keeps "kept", and once DoneSysUnit has run, a further InitSysConsts
    // leaves the characters empty. Exit code 0 means every check held.
    EXPECT_EXIT(
        {
            InitSysConsts();
            SysFullWidthChars = u"kept";
            InitSysConsts();
            bool ok = SysFullWidthChars == u"kept";
            SysEnv.AppDir = "Z:\\p\\";
            DoneSysUnit();
            ok = ok && SysFullWidthChars.empty() && SysSymbolGroups[4].empty() && SysEnv.AppDir.empty() &&
                 SysScriptLanguage.empty() && HtmlExtensions[0].empty();
            InitSysConsts();
            ok = ok && SysFullWidthChars.empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
