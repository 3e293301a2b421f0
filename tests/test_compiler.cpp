// The compiler batch tool/ttbrenfo.bat with the real fontTools, on a small
// TTX document of three glyphs.
#include <gtest/gtest.h>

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
