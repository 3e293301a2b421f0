// The compiler batch tool/ttbrenfo.bat with the real fontTools, on a small
// TTX document of three glyphs, and the table template generator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BatchSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kTiny = KQ_TEST_DATA_DIR "/build/tiny.ttx";

int16_t Be16(const std::string& b, size_t at)
{
    return static_cast<int16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

uint32_t Be32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint16_t>(Be16(b, at))) << 16 | static_cast<uint16_t>(Be16(b, at + 2));
}

// Where a table of a TrueType font starts, when the font has it whole.
size_t TableAt(const std::string& font, const char* tag, size_t length)
{
    if (font.size() < 12 || Be32(font, 0) != 0x00010000)
        return 0;
    const int tables = static_cast<uint16_t>(Be16(font, 4));
    for (int i = 0; i < tables && 12 + 16 * i + 16 <= static_cast<int>(font.size()); ++i) {
        const size_t entry = 12 + 16 * static_cast<size_t>(i);
        if (font.compare(entry, 4, tag) == 0) {
            const size_t at = Be32(font, entry + 8);
            return at + length <= font.size() ? at : 0;
        }
    }
    return 0;
}

// xMin, yMin, xMax, yMax of the font's head table.
std::vector<int> HeadBounds(const std::string& font)
{
    const size_t at = TableAt(font, "head", 54);
    if (at == 0)
        return {};
    return {Be16(font, at + 36), Be16(font, at + 38), Be16(font, at + 40), Be16(font, at + 42)};
}

// Advance width and left side bearing of every glyph, in glyph order.
std::vector<std::pair<int, int>> HorizontalMetrics(const std::string& font, int glyphs)
{
    const size_t hhea = TableAt(font, "hhea", 36);
    if (hhea == 0)
        return {};
    const int longMetrics = static_cast<uint16_t>(Be16(font, hhea + 34));
    const size_t hmtx = TableAt(font, "hmtx", 4 * static_cast<size_t>(longMetrics) + 2 * static_cast<size_t>(glyphs - longMetrics));
    if (hmtx == 0 || longMetrics < 1)
        return {};
    std::vector<std::pair<int, int>> m;
    for (int i = 0; i < glyphs; ++i) {
        const int width = static_cast<uint16_t>(Be16(font, hmtx + 4 * static_cast<size_t>(std::min(i, longMetrics - 1))));
        const int lsb = i < longMetrics ? Be16(font, hmtx + 4 * static_cast<size_t>(i) + 2)
                                        : Be16(font, hmtx + 4 * static_cast<size_t>(longMetrics) + 2 * static_cast<size_t>(i - longMetrics));
        m.emplace_back(width, lsb);
    }
    return m;
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveCommand("ttx"))
            GTEST_SKIP() << "fontTools' ttx is not installed; the compiler cannot run";
        // A program folder whose name holds a blank, run from elsewhere.
        app = dir.Native("my fonts");
        MakeDirNative(app + "/data");
        script = InstallBatch(app, "ttbrenfo.bat");
    }
    int Run() { return RunBatch(script, Log()); }
    std::string Log() const { return dir.Native("compile.log"); }
    std::string Output() const { return ReadNative(Log()); }
    std::string Font() const { return app + "/data/kq/kq2012.ttf"; }

    TempDir dir;
    std::string app, script;
};

TEST_F(CompilerTest, CompilesTheDocumentIntoTheFontFolderWithBoundsWorkedOut)
{
    WriteNative(app + "/data/kq2012.ttx", ReadNative(kTiny));
    ASSERT_EQ(Run(), 0) << Output();
    const std::string font = ReadNative(Font());
    // The start tags of the document hold wrong bounds; the font's are the
    // points' own.
    EXPECT_EQ(HeadBounds(font), (std::vector<int>{10, -31, 236, 225}));
    // Widths as the document has them; each left side bearing is the
    // outline's left edge (20 for uni4E00, whose document says 25), so that
    // renderers draw the outline where its points are.
    EXPECT_EQ(HorizontalMetrics(font, 3), (std::vector<std::pair<int, int>>{{256, 0}, {120, 10}, {256, 20}}));
    EXPECT_EQ(Entries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"});
    const std::string out = Output();
    EXPECT_NE(out.find("compiled in"), std::string::npos) << out;
    EXPECT_NE(out.find(Font() + " (" + std::to_string(font.size()) + " bytes)"), std::string::npos) << out;
}

TEST_F(CompilerTest, FailedCompileKeepsThePreviousFontAndNamesTheFault)
{
    const std::string tiny = ReadNative(kTiny);
    std::string unknownGlyph = tiny;
    const std::string order = "<GlyphID id=\"2\" name=\"uni4E00\"/>";
    unknownGlyph.replace(unknownGlyph.find(order), order.size(), "<GlyphID id=\"2\" name=\"uni4E01\"/>");
    const struct {
        const char* what;
        std::string document;
        const char* fault;
    } cases[] = {
        {"document cut short", tiny.substr(0, tiny.size() / 2), "ExpatError"},
        {"glyph missing from the glyph order", unknownGlyph, "uni4E01"},
        {"empty document", "", "Unknown file type"},
    };
    for (const auto& c : cases) {
        WriteNative(app + "/data/kq2012.ttx", c.document);
        MakeDirNative(app + "/data/kq");
        WriteNative(Font(), "previous font");
        EXPECT_NE(Run(), 0) << c.what;
        EXPECT_EQ(ReadNative(Font()), "previous font") << c.what;
        EXPECT_EQ(Entries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"}) << c.what;
        const std::string out = Output();
        EXPECT_NE(out.find("failed"), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(c.fault), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find("Traceback"), std::string::npos) << c.what << ": " << out;
    }
}

TEST_F(CompilerTest, MissingDocumentGivesOneLine)
{
    EXPECT_NE(Run(), 0);
    const std::string out = Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(app + "/data/kq2012.ttx"), std::string::npos) << out;
    EXPECT_FALSE(ExistsNative(app + "/data/kq"));
}

} // namespace

// Started by the window, the batch runs in a terminal window of its own,
// which must stay readable until Enter is pressed, whatever the outcome.
TEST_F(CompilerTest, InATerminalWaitsForEnterOnEveryExit)
{
    if (!HaveCommand("script"))
        GTEST_SKIP() << "no script command to give the batch a terminal";
    const struct {
        const char* what;
        std::string document;   // none when empty
        int status;
    } cases[] = {
        {"missing document", "", 2},
        {"broken document", "<?xml version=\"1.0\"?>\r\n<ttFont>\r\n<head>", 1},
        {"good document", ReadNative(kTiny), 0},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(app + "/data/kq2012.ttx");
        if (!c.document.empty())
            WriteNative(app + "/data/kq2012.ttx", c.document);
        EXPECT_EQ(RunBatchInTerminal(script, Log()), c.status) << c.what << ": " << Output();
        EXPECT_NE(Output().find("Press Enter to close."), std::string::npos) << c.what << ": " << Output();
    }
    // Without a terminal nothing waits.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Output().find("Press Enter"), std::string::npos) << Output();
}

// The table template generator on small glyph tables.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunShell("/usr/bin/python3 -c 'import fontTools' 2>/dev/null") != 0)
            GTEST_SKIP() << "fontTools is not installed for /usr/bin/python3";
    }
    int Generate(const std::string& table)
    {
        WriteNative(dir.Native("table.dat"), table);
        return RunShell("/usr/bin/python3 " + ShellQuote(KQ_SOURCE_DIR "/tools/gen_template.py") + " " +
                        ShellQuote(dir.Native("table.dat")) + " " + ShellQuote(dir.Native("tbl.dat")) + " >/dev/null 2>&1");
    }
    TempDir dir;
};

TEST_F(TemplateTest, MapsExactlyTheUniNamesOfTheTable)
{
    ASSERT_EQ(Generate("0000=0000,.notdef,,<nil>\r\n*\r\n\r\n 0001=0041, uni0041 ,uni0041,A\r\n0002=x,uni4e00,p,q\r\n"
                       "0003=x,uniD800,p,q\r\n0004=x,uni12345,p,q\r\n0005=x,A,p,q\r\n0006=x,uniFF01,p,q\r\n"),
              0);
    const std::string t = ReadNative(dir.Native("tbl.dat"));
    std::vector<std::string> maps;
    for (size_t at = t.find("<map "); at != std::string::npos; at = t.find("<map ", at + 1))
        maps.push_back(t.substr(at, t.find("\r\n", at) - at));
    // Both subtables, each with the two names of upper-case hex digits
    // outside the surrogates.
    EXPECT_EQ(maps, (std::vector<std::string>{"<map code=\"0x41\" name=\"uni0041\"/>",
                                              "<map code=\"0xff01\" name=\"uniFF01\"/>",
                                              "<map code=\"0x41\" name=\"uni0041\"/>",
                                              "<map code=\"0xff01\" name=\"uniFF01\"/>"}));
    // ASCII, one element or text a line, nothing the list reading would drop.
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(t.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(t.find("><"), std::string::npos);
    for (const char* placeholder : {"<q_nam>", "<q_cnam>", "<q_psNam>", "<q_ccpy>", "<q_url>"})
        EXPECT_NE(t.find(std::string("\r\n") + placeholder + "\r\n"), std::string::npos) << placeholder;
}

TEST_F(TemplateTest, RefusesATableTheCompilerWouldRefuse)
{
    const struct {
        const char* what;
        const char* table;
    } cases[] = {
        {"glyph name twice", "0000=0000,.notdef,,<nil>\r\n0001=x,uni0041,a,A\r\n0002=x,uni0041,b,B\r\n"},
        {"no .notdef first", "0001=x,uni0041,a,A\r\n"},
        {"empty table", ""},
    };
    for (const auto& c : cases) {
        ::unlink(dir.Native("tbl.dat").c_str());
        EXPECT_NE(Generate(c.table), 0) << c.what;
        EXPECT_FALSE(ExistsNative(dir.Native("tbl.dat"))) << c.what;
    }
}
