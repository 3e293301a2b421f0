// The compiler batch tool/ttbrenfo.bat with the real fontTools, on a small
// TTX document of three glyphs, and the table template generator.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FontLookup.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

const std::string kTiny = KQ_TEST_DATA_DIR "/build/tiny.ttx";
const std::string kPy = "/usr/bin/python3";

// One glyph of a document: its contours of points x, y, on; none gives the
// empty form.
struct DocGlyph {
    std::string name;
    std::vector<std::vector<std::vector<int>>> contours;
    int width = 256;
};

// A square contour from (x0, y0) to (x1, y1) with one off-curve point.
std::vector<std::vector<int>> Square(int x0, int y0, int x1, int y1)
{
    return {{x0, y0, 1}, {x0, y1, 1}, {(x0 + x1) / 2, y1 + 5, 0}, {x1, y1, 1}, {x1, y0, 1}};
}

// A document as the TTX stage lays it out, on the shipped template with
// every naming placeholder filled with the same text.
std::string Document(const std::vector<DocGlyph>& glyphs, const std::string& naming = "Nm")
{
    std::string t = ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat");
    for (size_t at = t.find("<q_"); at != std::string::npos; at = t.find("<q_", at + naming.size()))
        t.replace(at, t.find('>', at) + 1 - at, naming);
    std::string d = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                    "<ttFont sfntVersion=\"\\x00\\x01\\x00\\x00\" ttLibVersion=\"2.0b1\">\r\n\r\n" +
                    t + "\r\n\r\n\r\n<GlyphOrder>\r\n";
    int id = 0;
    for (const auto& g : glyphs)
        d += "<GlyphID id=\"" + std::to_string(id++) + "\" name=\"" + g.name + "\"/>\r\n";
    d += "\r\n</GlyphOrder>\r\n\r\n\r\n<vmtx>\r\n";
    for (const auto& g : glyphs)
        d += "<mtx name=\"" + g.name + "\" height=\"256\" tsb=\"0\"/>\r\n";
    d += "\r\n</vmtx>\r\n\r\n\r\n<hmtx>\r\n";
    for (const auto& g : glyphs)
        d += "<mtx name=\"" + g.name + "\" width=\"" + std::to_string(g.width) + "\" lsb=\"3\"/>\r\n";
    d += "\r\n</hmtx>\r\n\r\n\r\n<glyf>";
    for (const auto& g : glyphs) {
        d += "\r\n";
        if (g.contours.empty()) {
            d += "<TTGlyph name=\"" + g.name + "\"/>\r\n";
            continue;
        }
        // Bounds in the start tag are the writer's; the compiler works out its own.
        d += "<TTGlyph name=\"" + g.name + "\" xMin=\"0\" yMin=\"0\" xMax=\"1\" yMax=\"1\">\r\n";
        for (const auto& c : g.contours) {
            d += "<contour>";
            for (const auto& p : c)
                d += "\r\n<pt x=\"" + std::to_string(p[0]) + "\" y=\"" + std::to_string(p[1]) + "\" on=\"" +
                     std::to_string(p[2]) + "\"/>";
            d += "\r\n</contour>\r\n";
        }
        d += "<instructions><assembly>\r\n</assembly></instructions>\r\n</TTGlyph>\r\n";
    }
    return d + "\r\n</glyf>\r\n</ttFont>\r\n";
}

// Glyphs of every kind the writer gives: outlines with off-curve points,
// several contours, an empty contour, the empty form (no outline, <nil>),
// and a code beyond the BMP.
std::vector<DocGlyph> VariedGlyphs()
{
    return {{".notdef", {}},
            {"uni0020", {}, 128},
            {"uni0041", {Square(10, 0, 110, 160)}, 120},
            {"uni3000", {}},
            {"uni4E02", {Square(20, -20, 230, 200), Square(60, 40, 90, 90), {}}},
            {"uni9F50", {Square(5, -31, 250, 225)}},
            {"u20000", {Square(30, 10, 200, 180)}},
            {"A.alt", {Square(-5, 0, 80, 100)}, 90}};
}

// What fontTools reads back of a font: kind -> lines.
std::map<std::string, std::vector<std::string>> FontFacts(const std::string& font)
{
    std::string all;
    RunCapture(kPy + " " + ShellQuote(KQ_SOURCE_DIR "/tests/data/build/font_facts.py") + " " + ShellQuote(font), all);
    std::map<std::string, std::vector<std::string>> facts;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        facts[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
    return facts;
}

bool OtsAccepts(const std::string& font, std::string& log)
{
    return RunCapture("ots-sanitize " + ShellQuote(font) + " /dev/null 2>&1", log) == 0;
}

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
    EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"});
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
        {"empty document", "", "is empty"},
    };
    for (const auto& c : cases) {
        WriteNative(app + "/data/kq2012.ttx", c.document);
        MakeDirNative(app + "/data/kq");
        WriteNative(Font(), "previous font");
        EXPECT_NE(Run(), 0) << c.what;
        EXPECT_EQ(ReadNative(Font()), "previous font") << c.what;
        EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"}) << c.what;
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

// The table template generator: one template, the same for every table.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunShell("/usr/bin/python3 -c 'import fontTools' 2>/dev/null") != 0)
            GTEST_SKIP() << "fontTools is not installed for /usr/bin/python3";
    }
    int Generate(const std::string& options)
    {
        return RunShell("/usr/bin/python3 " + ShellQuote(KQ_SOURCE_DIR "/tools/gen_template.py") + " " + options + " " +
                        ShellQuote(dir.Native("tbl.dat")) + " >/dev/null 2>&1");
    }
    TempDir dir;
};

TEST_F(TemplateTest, WritesTheShippedTemplateWithNothingOfTheGlyphs)
{
    ASSERT_EQ(Generate(""), 0);
    const std::string t = ReadNative(dir.Native("tbl.dat"));
    EXPECT_EQ(t, ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat"));
    // No character maps, no glyph names: the compiler works them out.
    EXPECT_EQ(t.find("<map "), std::string::npos);
    EXPECT_NE(t.find("<extraNames>\r\n</extraNames>"), std::string::npos);
    EXPECT_NE(t.find("<ulCodePageRange1 value=\"00000000 00000100 00000000 00000000\"/>"), std::string::npos);
    // ASCII, one element or text a line, nothing the list reading would drop.
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(t.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(t.find("><"), std::string::npos);
    for (const char* placeholder : {"<q_nam>", "<q_cnam>", "<q_psNam>", "<q_ccpy>", "<q_url>"})
        EXPECT_NE(t.find(std::string("\r\n") + placeholder + "\r\n"), std::string::npos) << placeholder;
    // Another baseline row moves the ascender and descender.
    ASSERT_EQ(Generate("--ascender 200"), 0);
    const std::string other = ReadNative(dir.Native("tbl.dat"));
    EXPECT_NE(other.find("<ascent value=\"200\"/>\r\n<descent value=\"-56\"/>"), std::string::npos);
    EXPECT_NE(Generate("--ascender 300"), 0);
}

// The batch reads the document's own layout without fontTools' XML reader;
// the font must be the one that reader gives, with the same steps after it.
TEST_F(CompilerTest, FontIsTheSameAsWithFontToolsOwnReader)
{
    const std::string doc = Document(VariedGlyphs());
    // The same document laid out otherwise (a comment among the sections)
    // is read by fontTools' reader, to the same font.
    std::string relaid = doc;
    relaid.insert(relaid.find("<vmtx>"), "<!-- vertical -->\r\n");
    WriteNative(app + "/tool/kq2012.ini", "q_ysp=-31\r\n");
    const std::string documents[] = {doc, relaid, ReadNative(kTiny)};
    for (const std::string& d : documents) {
        WriteNative(app + "/data/kq2012.ttx", d);
        ASSERT_EQ(Run(), 0) << Output();
        const std::string reference = dir.Native("reference.ttf");
        ASSERT_EQ(RunShell(kPy + " " + ShellQuote(app + "/tool/ttbrenfo.py") + " --reader=fonttools " +
                           ShellQuote(app + "/data/kq2012.ttx") + " " + ShellQuote(reference) + " " +
                           ShellQuote(app + "/tool/kq2012.ini") + " >/dev/null"),
                  0);
        EXPECT_EQ(ReadNative(Font()), ReadNative(reference));
        EXPECT_EQ(Output().find("XML reader") != std::string::npos, &d == &documents[1]) << Output();
    }
}

// Character maps, Unicode ranges and first and last character come from
// the document's glyph order, whatever glyphs the table holds.
TEST_F(CompilerTest, CharacterMapsCoverExactlyTheGlyphsOfTheDocument)
{
    const struct {
        const char* what;
        std::vector<DocGlyph> glyphs;
        std::vector<std::string> cmap, subtables;
        std::string os2;
        std::string nomap;   // the list beside the document; none when empty
    } cases[] = {
        {"characters the shipped table lacks, one beyond the BMP", VariedGlyphs(),
         {"32 uni0020", "65 uni0041", "12288 uni3000", "19970 uni4E02", "40784 uni9F50", "131072 u20000"},
         {"0 3 4 5", "0 4 12 6", "3 1 4 5", "3 10 12 6"}, "32 65535 0,48,57,59"},
        {"a handful of shipped glyphs",
         {{".notdef", {}}, {"uni0041", {Square(10, 0, 110, 160)}}, {"uni56DE", {Square(20, 0, 200, 200)}}},
         {"65 uni0041", "22238 uni56DE"}, {"0 3 4 2", "3 1 4 2"}, "65 22238 0,59"},
        {"glyphs listed beside the document stay out, in the glyph order", VariedGlyphs(),
         {"32 uni0020", "12288 uni3000", "19970 uni4E02", "40784 uni9F50"},
         {"0 3 4 4", "3 1 4 4"}, "32 40784 0,48,59", "u20000\r\nuni0041\r\nuni9999\r\n"},
    };
    for (const auto& c : cases) {
        // OTS refuses a contour without points, which the TTX stage writes
        // only for a hand-made outline.
        auto glyphs = c.glyphs;
        for (auto& g : glyphs)
            g.contours.erase(std::remove_if(g.contours.begin(), g.contours.end(), [](const auto& k) { return k.empty(); }),
                             g.contours.end());
        WriteNative(app + "/data/kq2012.ttx", Document(glyphs));
        std::filesystem::remove(app + "/data/kq2012.nomap");
        if (!c.nomap.empty())
            WriteNative(app + "/data/kq2012.nomap", c.nomap);
        ASSERT_EQ(Run(), 0) << c.what << ": " << Output();
        auto facts = FontFacts(Font());
        EXPECT_EQ(facts["cmap"], c.cmap) << c.what;
        EXPECT_EQ(facts["cmapsub"], c.subtables) << c.what;
        EXPECT_EQ(facts["os2"], std::vector<std::string>{c.os2}) << c.what;
        std::vector<std::string> order;
        for (const auto& g : c.glyphs)
            order.push_back(g.name);
        EXPECT_EQ(facts["order"], order) << c.what;
        std::string log;
        if (HaveCommand("ots-sanitize")) {
            EXPECT_TRUE(OtsAccepts(Font(), log)) << c.what << ": " << log;
        }
    }
}

// Each glyph with an outline sits in its vertical cell as on the line: top
// side bearing = em top (256 + q_ysp) - yMax; vhea follows. The line
// metrics come from the settings when all eight keys are integers.
TEST_F(CompilerTest, TopSideBearingsAndLineMetricsFromTheSettings)
{
    WriteNative(app + "/data/kq2012.ttx", Document(VariedGlyphs()));
    const std::string eight = "q_hasc=229\r\nq_hdsc=-39\r\nq_hgap=2\r\nQ_TASC=225\r\nq_tdsc=-31\r\nq_tgap=0\r\n"
                              "q_wasc=229\r\nq_wdsc=39\r\n";
    // fsSelection bit 7 (use the typographic metrics) goes with them as
    // q_tuse has it; the template's bit stands otherwise.
    const struct {
        const char* what;
        std::string ini;
        int emTop;
        std::string metrics, gaps;
        bool useTypo;
    } cases[] = {
        {"shipped offsets, all eight keys", "\xEF\xBB\xBFq_ysp=-31\r\n" + eight + "q_tuse=0\r\n", 225,
         "256 229 -39 225 -31 229 39", "2 0", false},
        {"another offset, one key not an integer", "q_ysp=-20\r\n" + eight + "q_hgap=x\r\nq_tuse=1\r\n", 236,
         "256 229 -39 225 -31 229 39", "2 0", true},
        {"a key missing", "q_ysp=nil\r\nq_hasc=229\r\nq_tuse=0\r\n", 256, "256 225 -31 225 -31 225 31", "0 0",
         true},
        {"a key not an integer", "q_ysp=-31\r\n" + eight.substr(0, eight.find("q_wdsc")) + "q_wdsc=1.5\r\n", 225,
         "256 225 -31 225 -31 225 31", "0 0", true},
        {"eight keys, no q_tuse", "q_ysp=-31\r\n" + eight, 225, "256 229 -39 225 -31 229 39", "2 0", true},
    };
    for (const auto& c : cases) {
        WriteNative(app + "/tool/kq2012.ini", c.ini);
        ASSERT_EQ(Run(), 0) << c.what << ": " << Output();
        auto facts = FontFacts(Font());
        EXPECT_EQ(facts["metrics"], std::vector<std::string>{c.metrics}) << c.what;
        EXPECT_EQ(facts["gaps"], std::vector<std::string>{c.gaps}) << c.what;
        const std::string font = ReadNative(Font());
        const size_t os2 = TableAt(font, "OS/2", 64);
        ASSERT_NE(os2, 0u) << c.what;
        EXPECT_EQ((Be16(font, os2 + 62) & 0x80) != 0, c.useTypo) << c.what;
        EXPECT_EQ(Be16(font, os2 + 62) & 0x40, 0x40) << c.what;   // regular stays
        int minTsb = 1 << 20, minBsb = 1 << 20, extent = -(1 << 20);
        std::map<std::string, std::pair<int, int>> yRange;
        for (const auto& g : VariedGlyphs()) {
            int lo = 1 << 20, hi = -(1 << 20);
            for (const auto& contour : g.contours)
                for (const auto& p : contour)
                    lo = std::min(lo, p[1]), hi = std::max(hi, p[1]);
            yRange[g.name] = {lo, hi};
        }
        for (const auto& v : facts["vmtx"]) {
            std::istringstream in(v);
            std::string name, yMax;
            int height = 0, tsb = 0;
            in >> name >> height >> tsb >> yMax;
            if (yMax == "-") {
                EXPECT_EQ(tsb, 0) << c.what << ": " << name;   // no outline: the document's bearing
                continue;
            }
            EXPECT_EQ(tsb, c.emTop - std::stoi(yMax)) << c.what << ": " << name;
            EXPECT_EQ(std::stoi(yMax), yRange[name].second) << name;
            minTsb = std::min(minTsb, tsb);
            minBsb = std::min(minBsb, height - tsb - (yRange[name].second - yRange[name].first));
            extent = std::max(extent, tsb + yRange[name].second - yRange[name].first);
        }
        EXPECT_EQ(facts["vhea"], std::vector<std::string>{"256 " + std::to_string(minTsb) + " " +
                                                          std::to_string(minBsb) + " " + std::to_string(extent)})
            << c.what;
    }
}

// What stops fontTools is told first, in one sentence naming the glyph or
// the value and the limit; the previous font stays.
TEST_F(CompilerTest, ChecksNameTheGlyphOrValueAndTheLimit)
{
    const std::string longName(64, 'g');
    std::vector<DocGlyph> twice = VariedGlyphs(), longOne = VariedGlyphs(), far = VariedGlyphs();
    twice[3].name = "uni0041";
    longOne[7].name = longName;
    far[2].contours[0][1][1] = 40000;
    const struct {
        const char* what;
        std::string document;
        std::vector<std::string> said;
    } cases[] = {
        {"duplicate glyph name", Document(twice), {"uni0041 stands 2 times"}},
        {"glyph name too long", Document(longOne), {longName + " is 64 characters long", "at most 63"}},
        {"coordinate out of range", Document(far), {"glyph uni0041 reaches 40000", "-32768..32767"}},
        {"naming value too long", Document(VariedGlyphs(), std::string(40000, 'n')),
         {"naming value of name", "65535 bytes"}},
    };
    for (const auto& c : cases) {
        WriteNative(app + "/data/kq2012.ttx", c.document);
        MakeDirNative(app + "/data/kq");
        WriteNative(Font(), "previous font");
        EXPECT_EQ(Run(), 1) << c.what;
        EXPECT_EQ(ReadNative(Font()), "previous font") << c.what;
        const std::string out = Output();
        for (const auto& s : c.said)
            EXPECT_NE(out.find(s), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find("Traceback"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find("fault:"), std::string::npos) << c.what << ": " << out;
    }
}

// The batch says how many glyphs have outlines, warns when none has one and
// compiles all the same; what it prints is in data/ttbrenfo.log.
TEST_F(CompilerTest, CountsOutlinesAndKeepsALog)
{
    std::vector<DocGlyph> none = VariedGlyphs();
    for (auto& g : none)
        g.contours.clear();
    const struct {
        std::vector<DocGlyph> glyphs;
        const char* count;
        bool warned;
    } cases[] = {{VariedGlyphs(), "5 of 8 glyphs have outlines", false}, {none, "0 of 8 glyphs have outlines", true}};
    for (const auto& c : cases) {
        WriteNative(app + "/data/kq2012.ttx", Document(c.glyphs));
        ASSERT_EQ(Run(), 0) << Output();
        const std::string out = Output();
        EXPECT_NE(out.find(c.count), std::string::npos) << out;
        EXPECT_EQ(out.find("WARNING: no glyph has an outline") != std::string::npos, c.warned) << out;
        EXPECT_EQ(ReadNative(app + "/data/ttbrenfo.log"), out);
    }
}

// A folder where the font belongs: a clear line and a failure, not a font
// moved into the folder.
TEST_F(CompilerTest, FailsWhenTheFontCannotTakeItsPlace)
{
    WriteNative(app + "/data/kq2012.ttx", ReadNative(kTiny));
    MakeDirNative(Font());
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(Output().find("not a plain file"), std::string::npos) << Output();
    EXPECT_TRUE(std::filesystem::is_directory(Font()));
    EXPECT_TRUE(std::filesystem::is_empty(Font()));
    EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"});
}

// In a terminal the temporary files are gone while the batch waits for Enter.
TEST_F(CompilerTest, RemovesItsTemporaryFilesBeforeWaitingForEnter)
{
    if (!HaveCommand("script"))
        GTEST_SKIP() << "no script command to give the batch a terminal";
    WriteNative(app + "/data/kq2012.ttx", ReadNative(kTiny));
    const std::string shown = dir.Native("shown.log"), seen = dir.Native("seen.txt");
    // Enter is typed only once the prompt shows; the font folder is listed
    // just before.
    const std::string feeder = "for i in $(seq 600); do grep -q 'Press Enter' " + ShellQuote(shown) +
                               " 2>/dev/null && break; sleep 0.05; done; ls -A " + ShellQuote(app + "/data/kq") +
                               " >" + ShellQuote(seen) + "; printf '\\n'";
    EXPECT_EQ(RunShell("cd / && { " + feeder + "; } | script -qfec " + ShellQuote(ShellQuote(script)) + " /dev/null >" +
                       ShellQuote(shown) + " 2>&1"),
              0)
        << ReadNative(shown);
    EXPECT_EQ(ReadNative(seen), "kq2012.ttf\n");
}

// ---------------------------------------------------------------------------
// Hand-edited documents and the limits of a TrueType font.
namespace {

// The document with the first `from` replaced by `to`.
std::string Edited(std::string document, const std::string& from, const std::string& to)
{
    const size_t at = document.find(from);
    if (at != std::string::npos)
        document.replace(at, from.size(), to);
    return document;
}

// A document that leaves the TTX stage's layout goes to fontTools' reader.
std::string Relaid(const std::string& document)
{
    return Edited(document, "<vmtx>", "<!-- vertical -->\r\n<vmtx>");
}

} // namespace

// Coordinates that are not whole numbers are rounded as fontTools' own
// reader rounds them, bounds included, though the batch first tries its
// own reader.
TEST_F(CompilerTest, NonWholeCoordinatesGiveTheFontOfFontToolsOwnReader)
{
    // uni0041 is Square(10, 0, 110, 160): its bottom rises to 17.6 and its
    // right edge comes in to 76.6, so yMin and xMax depend on the rounding.
    std::string doc = Edited(Document(VariedGlyphs()), "<pt x=\"10\" y=\"0\"", "<pt x=\"10\" y=\"17.6\"");
    doc = Edited(doc, "<pt x=\"110\" y=\"0\"", "<pt x=\"76.6\" y=\"17.6\"");
    doc = Edited(doc, "<pt x=\"110\" y=\"160\"", "<pt x=\"76.6\" y=\"160\"");
    ASSERT_NE(doc.find("76.6\" y=\"17.6\""), std::string::npos);
    WriteNative(app + "/tool/kq2012.ini", "q_ysp=-31\r\n");
    WriteNative(app + "/data/kq2012.ttx", doc);
    ASSERT_EQ(Run(), 0) << Output();
    EXPECT_NE(Output().find("XML reader"), std::string::npos) << Output();
    const std::string reference = dir.Native("reference.ttf");
    ASSERT_EQ(RunShell(kPy + " " + ShellQuote(app + "/tool/ttbrenfo.py") + " --reader=fonttools " +
                       ShellQuote(app + "/data/kq2012.ttx") + " " + ShellQuote(reference) + " " +
                       ShellQuote(app + "/tool/kq2012.ini") + " >/dev/null"),
              0);
    EXPECT_TRUE(ReadNative(Font()) == ReadNative(reference)) << "not the font of fontTools' own reader";
    // 17.6 rounds to 18 and 76.6 to 77: the left side bearing stays the
    // outline's left edge, the top side bearing is 225 less the top.
    auto facts = FontFacts(Font());
    EXPECT_NE(std::find(facts["hmtx"].begin(), facts["hmtx"].end(), "uni0041 120 10 10"), facts["hmtx"].end());
    const std::string fonttools =
        "from fontTools.ttLib import TTFont\n"
        "g = TTFont(r'''" + Font() + "''')['glyf']['uni0041']\n"
        "print(g.xMin, g.yMin, g.xMax, g.yMax)\n";
    WriteNative(dir.Native("bounds.py"), fonttools);
    std::string bounds;
    RunCapture(kPy + " " + ShellQuote(dir.Native("bounds.py")), bounds);
    EXPECT_EQ(bounds, "10 18 77 165\n");
}

// What fontTools would stop at with a bare error (a struct or overflow
// fault, an assertion) is told first, in one sentence that names the
// glyph or the setting and the limit; no font is written and the previous
// one stays.
TEST_F(CompilerTest, FontLimitsAreToldBeforeCompiling)
{
    // Faults of several kinds in one document: each is told.
    std::vector<DocGlyph> faulty = VariedGlyphs(), large = VariedGlyphs(), many;
    faulty[5].contours = {{{5, -32768, 1}, {5, 54, 1}, {250, 54, 1}}};
    faulty[2].width = 70000;
    std::string faults = Edited(Document(faulty), "<GlyphID id=\"7\" name=\"A.alt\"/>\r\n", "");
    faults = Edited(faults, "<mtx name=\"uni3000\" width=\"256\" lsb=\"3\"/>", "<mtx name=\"uni3000\" width=\"256\" lsb=\"-40000\"/>");
    faults = Edited(faults, "<mtx name=\"uni3000\" height=\"256\" tsb=\"0\"/>", "<mtx name=\"uni3000\" height=\"256\" tsb=\"40000\"/>");
    large[4].contours = {{}};
    for (int i = 0; i < 70000; ++i)
        large[4].contours[0].push_back({i % 200, i / 200 % 200, 1});
    large[5].contours.clear();
    for (int i = 0; i < 40000; ++i)
        large[5].contours.push_back({{i % 200, i / 200, 1}});
    many.push_back({".notdef", {}});
    for (int i = 1; i < 65537; ++i)
        many.push_back({"g" + std::to_string(i), {}});
    many[1].contours = {Square(10, 0, 110, 160)};
    const std::string metrics = "q_hasc=40000\r\nq_hdsc=-39\r\nq_hgap=2\r\nq_tasc=225\r\nq_tdsc=-31\r\nq_tgap=0\r\n"
                                "q_wasc=229\r\nq_wdsc=-39\r\nq_ysp=40000\r\n";
    const std::vector<std::vector<std::string>> told = {
        {"glyph uni9F50 steps 32822 in y", "-32768..32767"},
        {"glyph A.alt is in glyf but not in the glyph order"},
        {"glyph uni0041 has the advance width 70000 in hmtx", "0..65535"},
        {"glyph uni3000 has the left side bearing -40000 in hmtx", "-32768..32767"},
        {"glyph uni3000 has the top side bearing 40000 in vmtx", "-32768..32767"}};
    const struct {
        const char* what;
        std::string document, ini;
        std::vector<std::vector<std::string>> said;   // each on a line of its own
    } cases[] = {
        {"outline and metric faults", faults, "", told},
        {"the same, laid out by hand", Relaid(faults), "", told},
        {"too many points and contours, line metrics beyond their fields", Document(large), metrics,
         {{"glyph uni4E02 has 70000 points", "at most 32767"},
          {"glyph uni9F50 has 40000 contours", "at most 32767"},
          {"q_hasc=40000", "tool/kq2012.ini", "-32768..32767"},
          {"q_wdsc=-39", "tool/kq2012.ini", "0..65535"},
          {"q_ysp=40000", "tool/kq2012.ini", "top side bearing", "-32768..32767"}}},
        {"65,537 glyphs", Document(many), "", {{"65537 glyphs", "at most 65535"}}},
    };
    for (const auto& c : cases) {
        WriteNative(app + "/data/kq2012.ttx", c.document);
        WriteNative(app + "/tool/kq2012.ini", c.ini);
        MakeDirNative(app + "/data/kq");
        WriteNative(Font(), "previous font");
        EXPECT_EQ(Run(), 1) << c.what << ": " << Output();
        EXPECT_EQ(ReadNative(Font()), "previous font") << c.what;
        EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"}) << c.what;
        const std::string out = Output();
        for (const auto& sentence : c.said) {
            bool found = false;
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line) && !found;)
                found = std::all_of(sentence.begin(), sentence.end(),
                                    [&](const std::string& s) { return line.find(s) != std::string::npos; });
            EXPECT_TRUE(found) << c.what << ": " << sentence.front() << "\n" << out;
        }
        EXPECT_EQ(out.find("Traceback"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find("fault:"), std::string::npos) << c.what << ": " << out;
    }
}

namespace {

// The line height FreeType gives a face at Ppem pixels per em, in pixels;
// -1 when the font cannot be opened.
long LineHeight(const std::string& File, int Ppem)
{
    FT_Face face = nullptr;
    if (FT_New_Face(FontLibrary(), File.c_str(), 0, &face) != 0)
        return -1;
    long height = -1;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(Ppem)) == 0)
        height = face->size->metrics.height / 64;
    FT_Done_Face(face);
    return height;
}

} // namespace

// The picture stage, the TTX stage and the compiler on the installed source
// font: what it sets a whole em wide keeps the em, Latin its ink's width;
// renderers space the lines as the source's; a character it lacks stays
// out of the character map while its glyph stays in the glyph order.
TEST(SourceFontBuild, AdvancesLineSpacingAndCharactersTheSourceLacks)
{
    if (!HaveCommand("ttx"))
        GTEST_SKIP() << "fontTools' ttx is not installed; the compiler cannot run";
    FontFace* source = FaceFor(U8("宋体"));
    if (!source || std::string(source->face->family_name).rfind("AR PL UMing", 0) != 0)
        GTEST_SKIP() << "the figures are those of AR PL UMing, which is not the source font here";
    TempProgramFolder f;
    for (const char* line : {"q_x0=0", "q_y0=-4", "q_size=192", "q_xsp=0", "q_ysp=-31"})
        SysSettings->Add(line);
    const struct {
        const char* name;
        const char* text;
        int width;   // 0: the ink's right edge
    } glyphs[] = {
        {".notdef", "<nil>", 256}, {"uni0041", "A", 0},      {"uni3002", "。", 256}, {"uni3001", "、", 256},
        {"uni300A", "《", 256},    {"uni201C", "“", 256},    {"uni2026", "…", 256},  {"uni2014", "—", 256},
        {"uni3042", "あ", 256},    {"uni0020", "", 128},     {"uniFFE3", "￣", 256}, {"uni4E00", "一", 256},
    };
    std::string table;
    int index = 0;
    for (const auto& g : glyphs) {
        const std::string pic = index == 0 ? "" : g.name;
        table += std::to_string(index++) + "=0000," + g.name + "," + pic + "," + U8(g.text) + "\r\n";
    }
    WriteNative(f.Native("tool/kq2012gdat.dat"), table);
    WriteNative(f.Native("tool/kq2012gtbl.dat"), ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat"));
    TMemoryMemo memo;
    RenderGlyphPics(f.Win() + "pic\\", U8("宋体"), memo);
    WriteTtx("data\\kq2012.ttx", memo);
    SaveSysSettings();
    const std::string script = InstallBatch(f.Path(), "ttbrenfo.bat");
    ASSERT_EQ(RunBatch(script, f.Native("compile.log")), 0) << ReadNative(f.Native("compile.log"));
    const std::string font = f.Native("data/kq/kq2012.ttf");

    std::map<std::string, std::vector<std::string>> facts;
    std::string all;
    RunCapture(kPy + " " + ShellQuote(KQ_SOURCE_DIR "/tests/data/build/font_facts.py") + " " + ShellQuote(font), all);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        facts[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
    std::vector<std::string> widths, wantWidths, wantCmap, order;
    for (const auto& h : facts["hmtx"])
        widths.push_back(h.substr(0, h.find(' ', h.find(' ') + 1)));
    TBitmap32 pic;
    for (const auto& g : glyphs) {
        order.push_back(g.name);
        int width = g.width;
        if (width == 0) {
            int left = 0, top = 0, w = 0, h = 0;
            LoadGraphicFile(f.Win() + "pic\\" + g.name + ".bmp", pic);
            GetInkBox(pic, left, top, w, h);
            width = left + w;
            EXPECT_LT(width, 256) << g.name;
        }
        wantWidths.push_back(std::string(g.name) + " " + std::to_string(width));
        if (std::string(g.name).rfind("uni", 0) == 0 && std::string(g.name) != "uniFFE3")
            wantCmap.push_back(std::to_string(std::stoi(std::string(g.name).substr(3), nullptr, 16)) + " " + g.name);
    }
    std::sort(wantCmap.begin(), wantCmap.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(widths, wantWidths);
    EXPECT_EQ(facts["order"], order);
    EXPECT_EQ(facts["cmap"], wantCmap);

    // FreeType spaces the lines of both fonts alike at the drawing size
    // (269.5 px of AR PL UMing's horizontal header, rounded).
    ASSERT_TRUE(source->SetPixelsPerEm(256));
    const long sourceHeight = source->face->size->metrics.height / 64;
    EXPECT_EQ(sourceHeight, 270);
    EXPECT_EQ(LineHeight(font, 256), sourceHeight);
}

// A link, a FIFO or a folder at the log's name or the font's is replaced or
// refused at once, never written through or waited on.
TEST_F(CompilerTest, FilesPlantedAtItsNamesAreReplacedOrRefusedNeverWrittenThrough)
{
    WriteNative(app + "/data/kq2012.ttx", ReadNative(kTiny));
    MakeDirNative(app + "/data/kq");
    for (const Planted kind : kEveryPlanted) {
        const std::string what = PlantedName(kind);
        for (const char* name : {"data/ttbrenfo.log", "data/kq/kq2012.ttf"}) {
            const std::string at = app + "/" + name;
            std::filesystem::remove_all(at);
            WriteNative(dir.Native("outside"), "the user's own file");
            Plant(kind, at, dir.Native("outside"));
        }
        ASSERT_EQ(RunBatchCapped(script, Log(), "", "/", 120), 1) << what << ": " << Output();
        EXPECT_EQ(KindAt(dir.Native("outside")), "file") << what;
        EXPECT_EQ(ReadNative(dir.Native("outside")), "the user's own file") << what;
        EXPECT_FALSE(ExistsNative(dir.Native("outside.gone"))) << what;
        const std::string out = Output();
        EXPECT_NE(out.find("not a plain file"), std::string::npos) << what << ": " << out;
        if (kind == Planted::Folder) {
            EXPECT_EQ(KindAt(app + "/data/ttbrenfo.log"), "folder") << what;
            EXPECT_NE(out.find("ttbrenfo.log is a folder, not a file"), std::string::npos) << what << ": " << out;
        } else {
            EXPECT_EQ(KindAt(app + "/data/ttbrenfo.log"), "file") << what;
            EXPECT_EQ(ReadNative(app + "/data/ttbrenfo.log"), out) << what;
            EXPECT_NE(out.find("a new log took its place"), std::string::npos) << what << ": " << out;
        }
        EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"}) << what;
    }
}

// Started through a tool folder that is a link, the batch works in the
// program folder the link stands in.
TEST_F(CompilerTest, ToolFolderThatIsALinkLeavesTheProgramWhereTheLinkStands)
{
    const std::string real = dir.Native("real"), linked = dir.Native("linked");
    MakeDirNative(real + "/data");
    MakeDirNative(linked + "/data");
    InstallBatch(real, "ttbrenfo.bat");
    ASSERT_EQ(::symlink((real + "/tool").c_str(), (linked + "/tool").c_str()), 0);
    EXPECT_EQ(RunBatch(linked + "/tool/ttbrenfo.bat", Log()), 2);
    EXPECT_NE(Output().find(linked + "/data/kq2012.ttx"), std::string::npos) << Output();
    EXPECT_EQ(ReadNative(linked + "/data/ttbrenfo.log"), Output());
    EXPECT_EQ(FolderEntries(real + "/data"), std::vector<std::string>{});
}

// A TMPDIR that is missing stops nothing: the temporary files go to the
// program's data folder, and none is left there or anywhere.
TEST_F(CompilerTest, UnusableTemporaryFolderFallsBackToTheDataFolder)
{
    WriteNative(app + "/data/kq2012.ttx", ReadNative(kTiny));
    ASSERT_EQ(RunBatchCapped(script, Log(), "TMPDIR=" + ShellQuote(dir.Native("missing"))), 0) << Output();
    EXPECT_EQ(ReadNative(app + "/data/ttbrenfo.log"), Output());
    EXPECT_EQ(FolderEntries(app + "/data"), (std::vector<std::string>{"kq", "kq2012.ttx", "ttbrenfo.log"}));
    EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{"kq2012.ttf"});
}

// Killed or stopped, the batch takes the compile with it at once: no Python
// process runs on, and neither the font in progress nor any temporary file
// stays. fontTools stands in as a module that waits, so that the compile is
// caught in progress.
TEST_F(CompilerTest, StoppingTheBatchStopsTheCompileAndLeavesNoFiles)
{
    const std::string shim = dir.Native("shim"), tmp = dir.Native("tmp"), started = dir.Native("started");
    MakeDirNative(shim + "/fontTools");
    MakeDirNative(tmp);
    WriteNative(shim + "/fontTools/__init__.py", "import os, sys, time\n"
                                                 "if sys.argv[0].endswith('ttbrenfo.py'):\n"
                                                 "    open(os.environ['SHIM_STARTED'], 'w').write(str(os.getpid()))\n"
                                                 "    time.sleep(120)\n");
    WriteNative(app + "/data/kq2012.ttx", ReadNative(kTiny));
    for (const int sig : {SIGKILL, SIGTERM}) {
        std::filesystem::remove(started);
        const int pid = StartBatch(script, Log(),
                                   "PYTHONPATH=" + ShellQuote(shim) + " SHIM_STARTED=" + ShellQuote(started) +
                                       " TMPDIR=" + ShellQuote(tmp));
        for (int i = 0; i < 600 && ReadNative(started).empty(); ++i)
            ::usleep(50000);
        ASSERT_FALSE(ReadNative(started).empty()) << Output();
        const int python = std::stoi(ReadNative(started));
        ::kill(pid, sig);
        EXPECT_EQ(FinishBatch(pid, 30), sig == SIGKILL ? 128 + SIGKILL : 143) << sig << ": " << Output();
        for (int i = 0; i < 300 && ProcessRuns(python); ++i)
            ::usleep(50000);
        EXPECT_FALSE(ProcessRuns(python)) << sig;
        EXPECT_TRUE(NoProcessHolds(app, 15)) << sig;
        EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{}) << sig;
        EXPECT_EQ(FolderEntries(tmp), std::vector<std::string>{}) << sig;
        if (sig == SIGTERM) {
            EXPECT_NE(Output().find("ttbrenfo: stopped"), std::string::npos) << Output();
        }
    }
}

// A kill of the batch while the glyphs are read on several processors ends
// the workers too. Each worker stands still once started (a site module of
// the test's own replaces the pool's worker loop), so that the kill finds
// them all at work.
TEST_F(CompilerTest, KillingTheBatchEndsTheCompilesWorkers)
{
    // The compile counts the cores it may run on, not those the machine has.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) < 2)
        GTEST_SKIP() << "one processor to run on: the compile starts no workers";
    const std::string site = dir.Native("site"), tmp = dir.Native("tmp"), started = dir.Native("workers");
    MakeDirNative(site);
    MakeDirNative(tmp);
    WriteNative(site + "/sitecustomize.py", "import os, time\n"
                                            "import multiprocessing.pool as pool\n"
                                            "def worker(inqueue, outqueue, initializer=None, initargs=(), *rest):\n"
                                            "    if initializer is not None:\n"
                                            "        initializer(*initargs)\n"
                                            "    with open(os.environ['SHIM_WORKERS'], 'a') as f:\n"
                                            "        f.write('%d\\n' % os.getpid())\n"
                                            "    time.sleep(120)\n"
                                            "pool.worker = worker\n");
    WriteNative(app + "/data/kq2012.ttx", Document(VariedGlyphs()));
    const int pid = StartBatch(script, Log(),
                               "PYTHONPATH=" + ShellQuote(site) + " SHIM_WORKERS=" + ShellQuote(started) +
                                   " TMPDIR=" + ShellQuote(tmp));
    auto workers = [&] {
        std::vector<int> v;
        std::istringstream in(ReadNative(started));
        for (int p; in >> p;)
            v.push_back(p);
        return v;
    };
    for (int i = 0; i < 600 && workers().size() < 2; ++i)
        ::usleep(50000);
    ASSERT_GE(workers().size(), 2u) << Output();
    ::kill(pid, SIGKILL);
    EXPECT_EQ(FinishBatch(pid, 30), 128 + SIGKILL);
    EXPECT_TRUE(NoProcessHolds(app, 15)) << "a compile process runs on";
    for (const int w : workers())
        EXPECT_FALSE(ProcessRuns(w)) << "worker " << w;
    EXPECT_EQ(FolderEntries(app + "/data/kq"), std::vector<std::string>{});
    EXPECT_EQ(FolderEntries(tmp), std::vector<std::string>{});
}
