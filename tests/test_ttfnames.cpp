// Naming values: settings round trip, derived values and the template fill.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// The seven stored naming keys, one field each, in the order Store writes them.
struct Names {
    std::string nam, cnam, subNam, ver, autor, cautor, url;
};

// Writes all seven keys, empty fields included, so each case sets every naming value itself.
void Store(const Names& n)
{
    SetSysSetting("nam", n.nam);
    SetSysSetting("cnam", n.cnam);
    SetSysSetting("subNam", n.subNam);
    SetSysSetting("ver", n.ver);
    SetSysSetting("autor", n.autor);
    SetSysSetting("cautor", n.cautor);
    SetSysSetting("url", n.url);
}

// Fills a template given as one string; the result ends every line with CR LF, and an empty
// template gives an empty result.
std::string Fill(const std::string& templateText)
{
    TStringList t;
    t.SetText(templateText);
    return FillNamePlaceholders(t);
}

// A complete set of naming values, mixing ASCII and Chinese fields, used as the base that other
// cases copy and alter.
const Names kFull{"KqSong", U8("墨岚宋体"), "Regular", "1.00", "Molan", U8("墨岚科技"), "example.org"};

} // namespace

TEST(TtfNames, DerivedValuesFromStoredOnes)
{
    TempProgramFolder app;
    Store(kFull);
    const TTtfNamRec r = ReadTtfNames();
    EXPECT_EQ(r.nam, "KqSong");
    EXPECT_EQ(r.psNam, "KqSong");
    EXPECT_EQ(r.fid, "KqSong Regular");
    EXPECT_EQ(r.cfid, U8("墨岚宋体 Regular"));
    EXPECT_EQ(r.nam9, "Molan:KqSong,Regular");
    EXPECT_EQ(r.cnam9, U8("墨岚科技:墨岚宋体,Regular"));
    EXPECT_EQ(r.cpy, "copyrighy By Molan 2012,example.org");
    EXPECT_EQ(r.ccpy, U8("copyrighy By 墨岚科技 2012,example.org"));
}

TEST(TtfNames, MissingSettingsLeaveOnlyTheFixedTexts)
{
    TempProgramFolder app;
    // Only ver is stored here, so every other key reads as missing.
    SysSettings->Add("ver=nil");   // a stored "nil" reads as empty too
    const TTtfNamRec r = ReadTtfNames();
    for (const std::string* s : {&r.nam, &r.cnam, &r.subNam, &r.autor, &r.cautor, &r.ver, &r.url})
        EXPECT_EQ(*s, "");
    // A PostScript name may not be empty.
    EXPECT_EQ(r.psNam, "KQ2012-Regular");
    EXPECT_EQ(r.nam9, ":,");
    EXPECT_EQ(r.cnam9, ":,");
    EXPECT_EQ(r.fid, " ");
    EXPECT_EQ(r.cfid, " ");
    EXPECT_EQ(r.cpy, "copyrighy By  2012,");
    EXPECT_EQ(r.ccpy, "copyrighy By  2012,");
}

// Name ID 6 must be printable ASCII without blanks and without the ten
// characters PostScript reserves, at most 63 of them.
TEST(TtfNames, PostScriptNameKeepsOnlyWhatPostScriptAllows)
{
    const struct {
        std::string nam, psNam;
    } cases[] = {
        {"KqSong", "KqSong"},
        {"Kq Song Pro", "KqSongPro"},
        {"A(b)[c]{d}<e>/f%g", "Abcdefg"},
        {"~!@#$^&*-_+=|;:',.?`\"", "~!@#$^&*-_+=|;:',.?`\""},
        {U8("墨岚Song"), "Song"},
        {std::string("a\tb\x7f\x01" "c"), "abc"},
        {std::string(70, 'x'), std::string(63, 'x')},
        {std::string(62, 'x') + " yz", std::string(62, 'x') + "y"},
        {"", "KQ2012-Regular"},
        {U8("墨岚 ()"), "KQ2012-Regular"},
    };
    // Each case gets a fresh folder holding only nam. For 62 x's plus " yz", the blank is dropped
    // and the result is cut to 63 characters, keeping the "y". When nothing survives the filter,
    // the fixed fallback name is used.
    for (const auto& c : cases) {
        TempProgramFolder app;
        SysSettings->Add("nam=" + c.nam);
        EXPECT_EQ(ReadTtfNames().psNam, c.psNam) << c.nam;
    }
}

TEST(TtfNames, SaveWritesTheSevenKeysInOrderAndIgnoresDerivedFields)
{
    TempProgramFolder app;
    TTtfNamRec r;
    r.fid = "ignored";
    r.cpy = "ignored";
    // A default record has all seven fields empty, and saving writes each as "nil" in a fixed key
    // order. The derived fields set above never reach the file.
    SaveTtfNames(r);
    // Flushes the store to tool/kq2012.ini; the file ends with one extra CR LF after the last key.
    SaveSysSettings();
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")),
              "nam=nil\r\ncnam=nil\r\nsubNam=nil\r\nver=nil\r\nautor=nil\r\ncautor=nil\r\nurl=nil\r\n\r\n");

    r.nam = "A";
    r.url = "u";
    // A second save overwrites the same seven keys rather than adding more. Empty fields read back
    // as "", and the store still holds exactly seven entries.
    SaveTtfNames(r);
    EXPECT_EQ(GetSysSetting("nam"), "A");
    EXPECT_EQ(GetSysSetting("url"), "u");
    EXPECT_EQ(GetSysSetting("cnam"), "");
    EXPECT_EQ(SysSettings->Count(), 7);
}

TEST(TtfNames, FillReplacesEveryPlaceholderAndTheTemplateLines)
{
    TempProgramFolder app;
    Store(kFull);
    TStringList t;
    t.SetText("<q_nam>|<q_subNam>|<q_autor>|<q_ver>|<q_url>\n"
              "<q_nam9>|<q_psNam>|<q_fid>|<q_cpy>\n"
              "<q_cnam>|<q_cnam9>|<q_cfid>|<q_ccpy>|<q_cautor>");
    // FillNamePlaceholders both returns the filled text and rewrites the list in place, which the
    // last two checks confirm.
    const std::string out = FillNamePlaceholders(t);
    const std::string mo = "&#22696;&#23706;";   // 墨岚
    // Non-ASCII characters come out as decimal character references and ASCII stays as is; every
    // line, the last included, ends with CR LF.
    const std::string expected =
        "KqSong|Regular|Molan|1.00|example.org\r\n"
        "Molan:KqSong,Regular|KqSong|KqSong Regular|copyrighy By Molan 2012,example.org\r\n" +
        mo + "&#23435;&#20307;|" + mo + "&#31185;&#25216;:" + mo + "&#23435;&#20307;,Regular|" + mo +
        "&#23435;&#20307; Regular|copyrighy By " + mo + "&#31185;&#25216; 2012,example.org|" + mo +
        "&#31185;&#25216;\r\n";
    EXPECT_EQ(out, expected);
    ASSERT_EQ(t.Count(), 3);
    EXPECT_EQ(t.Text(), expected);
}

TEST(TtfNames, FillCases)
{
    struct Case {
        const char* what;
        Names names;
        std::string templ, expected;
    };
    const Names none{};
    Names noSub = kFull;
    noSub.subNam = "";
    noSub.url = "";
    Names mixed = kFull;
    // XML specials go into both the Latin and the c-prefixed values, so escaping is checked in
    // both halves of the name table.
    mixed.nam = "R&D <b> \"x\"";
    mixed.autor = U8("Molan 墨");
    mixed.cnam = U8("甲&乙");
    mixed.cautor = U8(", <c> ,");
    Names nested = kFull;
    // A value that itself looks like a placeholder, to show the fill does not rescan text it has
    // substituted.
    nested.nam = "<q_ver>";
    Names control = kFull;
    // Control bytes at the start, middle and end of values; a tab is dropped the same way.
    control.nam = "K\x01q\x7F";
    control.cnam = U8("\x02甲\x1F");
    control.ver = "1\t.0";
    // In the fill, unlike ReadTtfNames, cnam9 and ccpy lose their trailing comma when subNam or
    // url is empty, while the Latin nam9 and cpy keep it.
    const Case cases[] = {
        {"all missing", none, "<q_nam9>|<q_cnam9>|<q_fid>|<q_cfid>|<q_cnam>|<q_cautor>|<q_cpy>|<q_ccpy>",
         ":,|:| ||||copyrighy By  2012,|copyrighy By  2012\r\n"},
        {"empty subfamily and link", noSub, "<q_nam9>|<q_cnam9>|<q_cpy>|<q_ccpy>",
         "Molan:KqSong,|&#22696;&#23706;&#31185;&#25216;:&#22696;&#23706;&#23435;&#20307;|"
         "copyrighy By Molan 2012,|copyrighy By &#22696;&#23706;&#31185;&#25216; 2012\r\n"},
        {"any letter case, every occurrence", kFull, "<Q_NAM>,<q_nam>,<q_NAM>\n<Q_VER>",
         "KqSong,KqSong,KqSong\r\n1.00\r\n"},
        {"neighbouring placeholders keep apart", kFull, "<q_nam9><q_nam><q_cnam>",
         "Molan:KqSong,RegularKqSong&#22696;&#23706;&#23435;&#20307;\r\n"},
        {"XML specials and double-byte Latin characters", mixed, "<q_nam>|<q_autor>|<q_cnam>|<q_cautor>|<q_psNam>",
         "R&#38;D &#60;b&#62; &#34;x&#34;|Molan &#22696;|&#30002;&#38;&#20057;| &#60;c&#62;|"
         "R&#38;Db&#34;x&#34;\r\n"},
        {"a value never opens a placeholder", nested, "<q_nam>|<q_ver>", "&#60;q_ver&#62;|1.00\r\n"},
        {"control bytes dropped, in every value", control, "<q_nam>|<q_cnam>|<q_ver>|<q_fid>|<q_cfid>",
         "Kq|&#30002;|1.0|Kq Regular|&#30002; Regular\r\n"},
        {"empty template", kFull, "", ""},
        {"no placeholders", kFull, "<name>\n</name>", "<name>\r\n</name>\r\n"},
    };
    // Each case runs in its own folder so stored values cannot leak into the next case.
    for (const Case& c : cases) {
        TempProgramFolder app;
        Store(c.names);
        EXPECT_EQ(Fill(c.templ), c.expected) << c.what;
    }
}

// The filled template goes to an outside XML reader; a developer named R&D
// must not break it.
TEST(TtfNames, FilledNameTableIsWellFormedXml)
{
    TempProgramFolder app;
    Names n = kFull;
    n.nam = "R&D";
    n.autor = "A<B>\"C\"";
    n.cautor = U8("甲&<乙>");
    Store(n);
    // Values land both in element text and inside a quoted attribute, so escaping must cover the
    // quote as well as & and <.
    const std::string xml = Fill(
        "<name>\n"
        "  <namerecord nameID=\"1\" platformID=\"3\" platEncID=\"1\" langID=\"0x409\"><q_nam></namerecord>\n"
        "  <namerecord nameID=\"3\" platformID=\"3\" platEncID=\"1\" langID=\"0x409\"><q_nam9></namerecord>\n"
        "  <namerecord nameID=\"0\" platformID=\"3\" platEncID=\"1\" langID=\"0x804\"><q_ccpy></namerecord>\n"
        "  <namerecord nameID=\"9\" platformID=\"3\" platEncID=\"1\" langID=\"0x804\" v=\"<q_autor>\"><q_cautor></namerecord>\n"
        "</name>");
    const std::string file = app.Native("data/name.xml");
    WriteNative(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml);
    // The skip comes after the file is written, so only the parse check is lost without python3.
    if (!ExistsNative("/usr/bin/python3"))
        GTEST_SKIP() << "no XML reader at hand";
    // minidom parses the file and prints the first namerecord's text; with 2>&1 a parse error
    // lands in the captured output and gives a nonzero status.
    const std::string cmd = "/usr/bin/python3 -c \"import sys,xml.dom.minidom as m; "
                            "d=m.parse(sys.argv[1]); print(d.getElementsByTagName('namerecord')[0].firstChild.data)\" '" +
                            file + "' 2>&1";
    std::string out;
    EXPECT_EQ(RunCapture(cmd, out), 0) << out;
    // The reader turns the escaped ampersand back into "&", so the value comes through the XML
    // unchanged.
    EXPECT_EQ(out, "R&D\n");
}

// A naming value may hold a character only when GBK gives it back as
// itself: the code page puts "?" for the others, never a stand-in of like
// form (Ü does not become ü or U).
TEST(TtfNames, CharactersANamingValueCanHold)
{
    const struct {
        char32_t c;
        bool held;
    } cases[] = {
        {U'A', true},       {U'\u00E9', true},   {U'\u00FC', true},    {U'\u4E2D', true},  {U'\u20AC', true},
        {U'\uE000', true},  {U'\u00DC', false},  {U'\u00EF', false},   {U'\u00A0', false}, {U'\uFFFD', false},
        {char32_t{0xD83D}, false}, {U'\U0001F600', false}, {U'\U00020000', false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(AnsiHolds(k.c), k.held) << std::hex << static_cast<uint32_t>(k.c);
        // Characters beyond U+FFFF and lone surrogates cannot fit in one char16_t, so only
        // AnsiHolds is checked for them.
        if (k.c > 0xFFFF || (k.c >= 0xD800 && k.c < 0xE000))
            continue;
        const std::u16string one(1, static_cast<char16_t>(k.c));
        // A held character must come back unchanged through the narrow form; any other must become
        // a single "?".
        if (k.held)
            EXPECT_EQ(AnsiToWide(WideToAnsi(one)), one) << std::hex << static_cast<uint32_t>(k.c);
        else
            EXPECT_EQ(WideToAnsi(one), "?") << std::hex << static_cast<uint32_t>(k.c);
    }
}
