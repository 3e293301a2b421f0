#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

} // namespace

// ---- Code page ----

TEST(CodePage, RoundTrips)
{
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    const std::u16string wideAscii = AnsiToWide(ascii);
    ASSERT_EQ(wideAscii.size(), 128u);
    for (int c = 0; c < 0x80; ++c)
        EXPECT_EQ(wideAscii[static_cast<size_t>(c)], static_cast<char16_t>(c));
    EXPECT_EQ(WideToAnsi(wideAscii), ascii);

    const struct { std::string ansi; std::u16string wide; } cases[] = {
        {"\xD6\xD0", u"\u4E2D"},                 // 中
        {"a\xD6\xD0" "b", u"a\u4E2Db"},
        {"\x80", u"\u20AC"},                     // the euro sign is one byte
        {"\xA3\xAC", u"\uFF0C"},                 // full-width comma
        {"\x81\x7C", u"\u4E85"},                 // second byte "|"
        {"\xAA\xA1", u"\uE000"},                 // first user-defined character
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide) << AnsiToUtf8(c.ansi);
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi) << AnsiToUtf8(c.ansi);
    }

    // Every GB2312 character comes back as the same two bytes.
    for (int lead = 0xB0; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string two{static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string w = AnsiToWide(two);
            if (w == u"?")
                continue;   // the few unassigned places at the end of a row
            ASSERT_EQ(w.size(), 1u) << std::hex << lead << trail;
            ASSERT_EQ(WideToAnsi(w), two) << std::hex << lead << trail;
        }

    EXPECT_EQ(U8("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(AnsiToUtf8("\xD6\xD0\xCE\xC4"), "中文");
}

TEST(CodePage, BytesAndCharactersWithoutAPartner)
{
    const struct { std::string ansi; std::u16string wide; } decode[] = {
        {"a\xD6", u"a?"},          // lone first byte at the end
        {"\xD6 x", u"? x"},        // first byte before a byte that ends no pair
        {"\xD6\x7F", u"?\x7F"},
    };
    for (const auto& c : decode)
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide);

    const struct { std::u16string wide; std::string ansi; } encode[] = {
        {u"\u0E01", "?"},                       // Thai: not in the code page
        {u"a\u0E01b", "a?b"},
        {u"\U0001F600", "??"},                  // each half of a surrogate pair
    };
    for (const auto& c : encode)
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi);

    EXPECT_EQ(Utf8ToAnsi("\xE4" "a"), "?a");    // cut UTF-8 sequence
    EXPECT_EQ(Utf8ToAnsi("x\xFF"), "x?");
}

// Text of the first 128 characters alone is the same in both encodings, and
// a single byte past them anywhere takes the text the long way.
TEST(CodePage, PlainAsciiAndTheFirstByteBeyond)
{
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    EXPECT_EQ(Utf8ToAnsi(ascii), ascii);
    EXPECT_EQ(AnsiToUtf8(ascii), ascii);
    EXPECT_EQ(Utf8ToAnsi(""), "");
    EXPECT_EQ(AnsiToUtf8(""), "");
    for (const std::string& at : {std::string("ab.bmp"), std::string(""), std::string("ab")}) {
        const std::string gbk = at + "\xD6\xD0" + ".bmp";
        const std::string utf8 = at + "中" + ".bmp";
        EXPECT_EQ(AnsiToUtf8(gbk), utf8);
        EXPECT_EQ(Utf8ToAnsi(utf8), gbk);
        EXPECT_EQ(Utf8ToAnsi(at + "\x80"), at + "?");
    }
}

// ---- String lists ----

TEST(StringList, TextGetAndSet)
{
    const struct { const char* text; Lines lines; } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"\xD6\xD0\r\n", {"\xD6\xD0"}},
    };
    for (const auto& c : cases) {
        TStringList l = ListOf({"old"});
        l.SetText(c.text);
        EXPECT_EQ(l.Lines(), c.lines) << c.text;
    }
    EXPECT_EQ(ListOf({}).Text(), "");
    EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
}

TEST(StringList, ValuesAndSetValues)
{
    TStringList l = ListOf({"x", "Nam=First", "nam=Second", "url=", "=v", "k=a=b"});
    const struct { const char* name; const char* value; } reads[] = {
        {"nam", "First"}, {"NAM", "First"}, {"url", ""}, {"k", "a=b"}, {"x", ""}, {"missing", ""}, {"", "v"},
    };
    for (const auto& c : reads)
        EXPECT_EQ(l.Values(c.name), c.value) << c.name;

    l.SetValues("NAM", "New");            // replaces the first match
    l.SetValues("ver", "1.0");            // appends
    l.SetValues("k", "");                 // deletes
    l.SetValues("absent", "");            // nothing to delete
    EXPECT_EQ(l.Lines(), (Lines{"x", "NAM=New", "nam=Second", "url=", "=v", "ver=1.0"}));

    // Only the 26 ASCII letters fold: a double-byte name matches exactly.
    TStringList g = ListOf({"\xC8\x41=1"});
    EXPECT_EQ(g.Values("\xC8\x41"), "1");
    EXPECT_EQ(g.Values("\xC8\x61"), "");
}

TEST(StringList, SortFoldsAsciiThenByteOrder)
{
    // 啊 (B0A1) < 阿 (B0A2) < 中 (D6D0) in GBK byte order, which is pinyin.
    TStringList l = ListOf({"\xD6\xD0", "b", "B2", "a", "\xB0\xA2", "A1", "_", "1", "\xB0\xA1"});
    l.Sort();
    EXPECT_EQ(l.Lines(), (Lines{"1", "_", "a", "A1", "b", "B2", "\xB0\xA1", "\xB0\xA2", "\xD6\xD0"}));

    // A second byte that looks like a capital letter is not folded.
    l = ListOf({"\xC8\x61", "\xC8\x41", "\xC8\x42"});
    l.Sort();
    EXPECT_EQ(l.Lines(), (Lines{"\xC8\x41", "\xC8\x42", "\xC8\x61"}));
}

TEST(StringList, LoadFromFile)
{
    TempDir d;
    WriteNative(d.Native("l.txt"), "a\r\nb\nc");
    TStringList l = ListOf({"old"});
    l.LoadFromFile(d.Win() + "l.txt");
    EXPECT_EQ(l.Lines(), (Lines{"a", "b", "c"}));
    EXPECT_THROW(l.LoadFromFile(d.Win() + "none.txt"), EFOpenError);
}

// ---- Integer conversion ----

TEST(SysUtils, StrToInt)
{
    const struct { const char* s; int v; } good[] = {
        {"0", 0}, {"-0", 0}, {"+7", 7}, {"007", 7}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"+2147483647", INT_MAX}, {"00000000002147483647", INT_MAX},
    };
    for (const auto& c : good)
        EXPECT_EQ(StrToInt(c.s), c.v) << c.s;

    for (const char* bad : {"", "-", "+", "2147483648", "-2147483649", "99999999999999999999", " 1", "1 ", "1.0",
                            "--1", "+-1", "0x10", "$10", "1e3"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "'" << bad << "' converted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

TEST(SysUtils, MessagesAreGbkWithUtf8ForDisplay)
{
    const EFOpenError e(U8("文件") + " x");
    EXPECT_EQ(e.Message(), "\xCE\xC4\xBC\xFE x");
    EXPECT_STREQ(e.what(), "文件 x");
}

// ---- Paths ----

TEST(WinPaths, NativeAndWindowsForms)
{
    TempDir d;
    MapDrive('D', d.Path());
    const struct { std::string win; std::string native; } cases[] = {
        {"Z:\\a\\b", "/a/b"},
        {"z:\\a\\b\\", "/a/b/"},
        {"Z:", "/"},
        {"Z:\\" + U8("中") + "\\x", "/中/x"},
        {"Z:\\\x81\x5C.bmp", "/乗.bmp"},        // a "\" second byte is no separator
        {"d:\\00t\\n01.txt", d.Path() + "/00t/n01.txt"},
        {"c:\\windows", ""},                    // drive not mapped
        {"rel\\x.txt", "rel/x.txt"},
        {"http://x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativePath(c.win), c.native) << AnsiToUtf8(c.win);
    MapDrive('d', "");
    EXPECT_EQ(NativePath("d:\\00t\\n01.txt"), "");

    EXPECT_EQ(WinPathFromNative("/tmp/a b/中"), "Z:\\tmp\\a b\\" + U8("中"));
    EXPECT_EQ(WinPathFromNative("/"), "Z:\\");
    EXPECT_EQ(WinPathFromNative("rel/x"), "rel\\x");
    EXPECT_EQ(NativePath(WinPathFromNative("/tmp/x/乗.bmp")), "/tmp/x/乗.bmp");
}

// The developer's drive list, as the environment variable gives it.
TEST(WinPaths, DriveListMapsLettersButNeverZ)
{
    TempDir d, e;
    MapDrives("D=" + d.Path() + ";e=" + e.Path() + "/;z=" + d.Path() + ";q=relative;x;;y=");
    EXPECT_EQ(NativePath("d:\\00t\\n01.txt"), d.Path() + "/00t/n01.txt");
    EXPECT_EQ(NativePath("E:\\a"), e.Path() + "/a");
    EXPECT_EQ(NativePath("Z:\\tmp"), "/tmp");   // the root stays the root
    EXPECT_EQ(NativePath("q:\\a"), "");         // only absolute folders
    EXPECT_EQ(NativePath("y:\\a"), "");
    MapDrive('d', "");
    MapDrive('e', "");
    EXPECT_EQ(NativePath("d:\\00t\\n01.txt"), "");
}

TEST(WinPaths, ExistenceThroughTheMapping)
{
    TempDir d;
    WriteNative(d.Native("f.txt"), "x");
    EXPECT_TRUE(FileExists(d.Win() + "f.txt"));
    EXPECT_FALSE(FileExists(d.Win()));
    EXPECT_TRUE(DirectoryExists(d.Win()));
    EXPECT_FALSE(DirectoryExists(d.Win() + "f.txt"));
    EXPECT_FALSE(FileExists("q:\\f.txt"));
}

// ---- Files ----

TEST(FileIO, ReadFileBytes)
{
    TempDir d;
    const std::string bytes("a\0\xD6\xD0\r\n", 6);
    WriteNative(d.Native("b.bin"), bytes);
    EXPECT_EQ(ReadFileBytes(d.Win() + "b.bin"), bytes);
    EXPECT_THROW(ReadFileBytes(d.Win() + "none"), EFOpenError);
    EXPECT_THROW(ReadFileBytes(d.Win()), EFOpenError);
    EXPECT_THROW(ReadFileBytes("q:\\none"), EFOpenError);
}

TEST(FileIO, WriteFileReplace)
{
    TempDir d;
    const std::string f = d.Win() + "s.ini";
    WriteFileReplace(f, "one");
    EXPECT_EQ(ReadNative(d.Native("s.ini")), "one");
    ::chmod(d.Native("s.ini").c_str(), 0600);
    WriteFileReplace(f, "two\r\n");
    EXPECT_EQ(ReadNative(d.Native("s.ini")), "two\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(d.Native("s.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    WriteFileReplace(f, "");
    EXPECT_EQ(ReadNative(d.Native("s.ini")), "");

    // A file name as long as the file system allows still gets written.
    const std::string longName(250, 'n');
    WriteFileReplace(d.Win() + longName, "x");
    EXPECT_EQ(ReadNative(d.Native(longName)), "x");

    // A symbolic link at the name is replaced by the new file, never
    // written through: the file it led to stays as it was.
    WriteNative(d.Native("target"), "old");
    fs::create_symlink(d.Native("target"), d.Native("link"));
    WriteFileReplace(d.Win() + "link", "new");
    EXPECT_FALSE(fs::is_symlink(d.Native("link")));
    EXPECT_EQ(ReadNative(d.Native("link")), "new");
    EXPECT_EQ(ReadNative(d.Native("target")), "old");

    EXPECT_EQ(FolderEntries(d.Path()), (Lines{"link", longName, "s.ini", "target"}));
}

TEST(FileIO, WriteFileReplaceFailuresKeepTheOldFile)
{
    TempDir d;
    EXPECT_THROW(WriteFileReplace(d.Win() + "missing\\s.ini", "x"), EFCreateError);
    EXPECT_THROW(WriteFileReplace("q:\\s.ini", "x"), EFCreateError);

    // A folder in the way: the rename fails and nothing is left behind.
    MakeDirNative(d.Native("dir/sub"));
    EXPECT_THROW(WriteFileReplace(d.Win() + "dir", "x"), EFCreateError);
    EXPECT_TRUE(fs::is_directory(d.Native("dir/sub")));

    // A write that fails half way (the file size limit holds for root too):
    // the old file stays whole.
    WriteNative(d.Native("s.ini"), "old");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        WriteFileReplace(d.Win() + "s.ini", std::string(5000, 'x'));
    } catch (const EInOutError&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadNative(d.Native("s.ini")), "old");

    EXPECT_EQ(FolderEntries(d.Path()), (Lines{"dir", "s.ini"}));
}

TEST(FileIO, AppendAndCreateEmpty)
{
    TempDir d;
    const std::string f = d.Win() + "log.txt";
    AppendFileBytes(f, "a\r\n");
    AppendFileBytes(f, "");
    AppendFileBytes(f, "b");
    EXPECT_EQ(ReadNative(d.Native("log.txt")), "a\r\nb");
    EXPECT_THROW(AppendFileBytes(d.Win() + "missing\\log.txt", "x"), EFCreateError);

    CreateEmptyFile(d.Win() + "e.txt");
    EXPECT_TRUE(FileExists(d.Win() + "e.txt"));
    EXPECT_EQ(ReadNative(d.Native("e.txt")), "");
    CreateEmptyFile(f);                         // an existing file keeps its bytes
    EXPECT_EQ(ReadNative(d.Native("log.txt")), "a\r\nb");

    EXPECT_TRUE(DeleteFileWin(d.Win() + "e.txt"));
    EXPECT_FALSE(DeleteFileWin(d.Win() + "e.txt"));
}
