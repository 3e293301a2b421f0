// The whole build from one source font, through the real window's four
// stages, and the font set beside its source: advances and side bearings,
// vertical metrics and vertical forms, what the font says about itself.
// Run for AR PL UMing (the shipped settings) and AR PL UKai (another em
// placement and a shifted drawing), each under the suite's configuration
// that holds it alone.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/FontLookup.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/StageBuild.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

struct GlyphLine {
    const char* name;
    std::string text;   // GBK
};

// Latin, digits and symbols, the comma at index 13, the characters with
// vertical forms in the AR PL fonts, ideographs, the ideographic space and
// U+20000, whose text is GB18030 but not GBK.
std::vector<GlyphLine> Table()
{
    return {{".notdef", "<nil>"},       {"uni0020", ""},        {"uni0041", U8("A")},    {"uni0067", U8("g")},
            {"uni0030", U8("0")},       {"uni0031", U8("1")},   {"uni0021", U8("!")},    {"uni00B7", U8("·")},
            {"uni2026", U8("…")},       {"uni2225", U8("∥")},   {"uni3001", U8("、")},   {"uni3002", U8("。")},
            {"uniFF0E", U8("．")},      {"uni002C", ""},        {"uniFF3F", U8("＿")},   {"uniFF5E", U8("～")},
            {"uni4E00", U8("一")},      {"uni4E2D", U8("中")},  {"uni56FD", U8("国")},   {"uni6C38", U8("永")},
            {"u20000", "\x95\x32\x82\x36"}, {"uni3000", U8("　")}};
}

// The characters the built font maps, UTF-8: all but .notdef and U+20000.
const char* const kMappedUtf8 = " Ag01!·…∥、。．,＿～一中国永　";

std::string TableText()
{
    std::string t;
    int index = 0;
    for (const auto& g : Table()) {
        char head[64];
        std::snprintf(head, sizeof head, "%04d=0000,%s,%s,", index++, g.name,
                      std::string(g.name) == ".notdef" ? "" : g.name);
        t += head + g.text + "\r\n";
    }
    return t;
}

struct SourceCase {
    const char* set;            // the suite's font set
    const char* settings;       // drawing settings over the shipped ones
    const char* vertical;       // the characters whose vertical forms the source substitutes
    const char* vhea;           // the built font's vhea ascent, descent, line gap
    const char* weight;         // OS/2 weight class, source and built
};

const SourceCase kCases[] = {
    // UMing: the shipped settings.
    {"default", "", "·…∥、。．＿～", "131 -144 2", "300 300"},
    // UKai: its Windows ascent puts the baseline 24 px lower in the cell;
    // the drawing shifted 8 px right and back in the outlines.
    {"ukai", "q_y0=-24\r\nq_ysp=-31\r\nq_x0=8\r\nq_xsp=-8\r\n", "·…∥、。．＿～", "161 -256 2", "400 400"},
};

class SourceBuildTest : public StageBuildFixture<::testing::TestWithParam<SourceCase>> {
protected:
    void SetUp() override
    {
        if (!HaveCommand("hb-shape"))
            GTEST_SKIP() << "hb-shape is not installed";
        StageBuildFixture::SetUp();
        if (IsSkipped())
            return;
        // This process draws and measures with the set's fonts alone.
        setenv("FONTCONFIG_FILE", TestFontConf(GetParam().set).c_str(), 1);
        FcInitReinitialize();
        WriteNative(app + "/tool/kq2012gdat.dat", TableText());
        WriteNative(app + "/tool/kq2012.ini",
                    GetParam().settings + ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012.ini"));
    }
};

TEST_P(SourceBuildTest, TheFontSetsTextAsItsSourceDoes)
{
    const SourceCase& c = GetParam();
    std::string family, sourceFile;
    ASSERT_TRUE(DescribeFont(U8("宋体"), family, sourceFile));
    const long sourceIndex = FaceFor(U8("宋体"))->face->face_index;

    win = std::make_unique<Tmwin>();
    Press("btnBmp");
    // The vertical forms have pictures of their own.
    EXPECT_TRUE(ExistsNative(app + "/pic/uni3001.vert.bmp"));
    EXPECT_FALSE(ExistsNative(app + "/pic/u20000.bmp"));
    Press("btnEps");
    ASSERT_EQ(batchStatus["bmp2eps.bat"], 0) << ReadNative(app + "/batch.log");
    Press("btnTtx");
    // The advice for the text that GBK cannot hold names the table.
    const std::vector<std::string> pane = win->msg->Lines();
    EXPECT_EQ(std::count(pane.begin(), pane.end(),
                         "glyphs whose text is not GBK, left out of the font's character map: 1 (u20000); the "
                         "picture stage cannot draw them: give them a GBK text in the glyph table "
                         "(tool\\kq2012gdat.dat)"),
              1);
    EXPECT_EQ(std::count_if(pane.begin(), pane.end(),
                            [](const std::string& l) { return l.find("draw the pictures") != std::string::npos; }),
              0);
    Press("btnTtf");
    ASSERT_EQ(batchStatus["ttbrenfo.bat"], 0) << ReadNative(app + "/batch.log");
    const std::string font = app + "/data/kq/kq2012.ttf";

    std::string out;
    ASSERT_EQ(RunCapture(std::string(kPython) + " " + ShellQuote(KQ_SOURCE_DIR "/tests/data/build/source_compare.py") +
                             " " + ShellQuote(font) + " " + ShellQuote(sourceFile) + " " +
                             std::to_string(sourceIndex) + " " + ShellQuote(kMappedUtf8),
                         out),
              0)
        << out;
    std::map<std::string, std::vector<std::string>> kinds;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        kinds[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
    EXPECT_TRUE(kinds["bad"].empty()) << out;
    ASSERT_EQ(kinds["vertical"].size(), 1u) << out;
    EXPECT_EQ(kinds["vertical"][0], c.vertical);
    ASSERT_EQ(kinds["vhea"].size(), 1u) << out;
    EXPECT_EQ(kinds["vhea"][0].substr(kinds["vhea"][0].find("built ") + 6), c.vhea);
    EXPECT_EQ(kinds["weight"], std::vector<std::string>{c.weight});
    RecordProperty("figures", out);

    // U+20000 stays in the font, out of its character map.
    std::string cmap;
    RunCapture(std::string(kPython) + " -c " +
                   ShellQuote("import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                              "print('u20000' in f.getGlyphOrder(), 0x20000 in f.getBestCmap())") +
                   " " + ShellQuote(font),
               cmap);
    EXPECT_EQ(cmap, "True False\n");

    if (HaveCommand("ots-sanitize"))
        EXPECT_EQ(RunShell("ots-sanitize " + ShellQuote(font) + " " + ShellQuote(app + "/sanitized.ttf") + " >" +
                           ShellQuote(app + "/ots.log") + " 2>&1"),
                  0)
            << ReadNative(app + "/ots.log");
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceBuildTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.set) == "default" ? "UMing" : "UKai";
                         });

} // namespace
