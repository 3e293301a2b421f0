// The whole build, end to end: the real window, offscreen, in a program
// folder with a small glyph table of its own (characters the shipped table
// lacks among them), the shipped settings, the shipped table template and
// the shipped batch programs. The four stage
// buttons are pressed in turn (each batch runs to its end when the window
// hands it to the shell), then the font is checked with fontTools, OTS and
// FreeType.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/qt/QtForms.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"
#include "tools/fidelity_core.h"

namespace {

const char* const kPython = "/usr/bin/python3";

struct GlyphLine {
    const char* name;
    const char* textUtf8;   // "<nil>" for nothing drawn
};

// Letters and digits, the comma at index 13, a blank and the ideographic
// space, punctuation below and above U+4E00, ideographs with holes and
// closed shapes, and one the shipped table lacks (U+4E02, GBK 8140).
const GlyphLine kGlyphs[] = {
    {".notdef", "<nil>"}, {"uni0020", ""},   {"uni0041", "A"},      {"uni0042", "B"},      {"uni0067", "g"},
    {"uni006A", "j"},     {"uni0051", "Q"},  {"uni0057", "W"},      {"uni0061", "a"},      {"uni0030", "0"},
    {"uni0031", "1"},     {"uni0038", "8"},  {"uni0039", "9"},      {"uni002C", ""},       {"uni3001", "、"},
    {"uni4E00", "一"},    {"uni56DE", "回"}, {"uni56FD", "国"},     {"uni56D7", "囗"},     {"uni5708", "圈"},
    {"uni56FA", "固"},    {"uni7530", "田"}, {"uni65E5", "日"},     {"uni76EE", "目"},     {"uni53E3", "口"},
    {"uni56DB", "四"},    {"uni6C38", "永"}, {"uni9F99", "龙"},     {"uni9F50", "齐"},     {"uniFF01", "！"},
    {"uni3000", "　"},    {"uni4E02", "丂"},
};

std::string TableText()
{
    std::string t;
    int index = 0;
    for (const auto& g : kGlyphs) {
        char head[64];
        std::snprintf(head, sizeof head, "%04d=0000,%s,%s,", index++, g.name,
                      std::string(g.name) == ".notdef" ? "" : g.name);
        t += head + U8(g.textUtf8) + "\r\n";
    }
    return t;
}

// The lines of a command's standard output.
std::vector<std::string> OutputLines(const std::string& command)
{
    std::string all;
    RunCapture(command, all);
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool SortsBeforeUni4E00(const std::string& name) { return name < std::string("uni4E00"); }

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"potrace", "ttx"})
            if (!HaveCommand(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (RunShell(std::string(kPython) + " -c 'import fontTools' 2>/dev/null") != 0)
            GTEST_SKIP() << "fontTools is not installed for " << kPython;
        app = prog.Path();
        WriteNative(app + "/tool/kq2012gdat.dat", TableText());
        WriteNative(app + "/tool/kq2012.ini", ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012.ini"));
        WriteNative(app + "/tool/kq2012gtbl.dat", ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat"));
        InstallBatch(app, "bmp2eps.bat");
        InstallBatch(app, "ttbrenfo.bat");

        SetExeFileNameWin(prog.Win() + "brenfo2012");
        // A batch handed to the shell runs to its end before the press goes
        // on; folders are only recorded.
        SetShellExecuteHook([this](const std::string& target, const std::string&, int) {
            launched.push_back(target);
            const std::string native = NativePath(target);
            if (native.size() > 4 && native.compare(native.size() - 4, 4, ".bat") == 0)
                batchStatus[native.substr(native.rfind('/') + 1)] = RunBatch(native, app + "/" + "batch.log");
        });
        SetAskYesNoHook([](const std::string&) { return true; });
        SetExceptionBoxHook([this](const std::string& m) { errors.push_back(m); });
        SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    }

    void TearDown() override
    {
        win.reset();
        ResetWindowTestHooks();
    }

    void Press(const char* button)
    {
        QPushButton* b = win->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
        ASSERT_TRUE(errors.empty()) << button << ": " << errors.front();
    }

    TempProgramFolder prog;
    std::string app;
    std::unique_ptr<Tmwin> win;
    std::vector<std::string> launched, errors;
    std::map<std::string, int> batchStatus;
};

TEST_F(BuildTest, FourStageButtonsBuildAFontThatDrawsThePictures)
{
    win = std::make_unique<Tmwin>();
    Press("btnBmp");
    ASSERT_TRUE(ExistsNative(app + "/pic/uni56DE.bmp"));
    Press("btnEps");
    ASSERT_EQ(batchStatus["bmp2eps.bat"], 0) << ReadNative(app + "/batch.log");
    Press("btnTtx");
    ASSERT_TRUE(ExistsNative(app + "/data/kq2012.ttx"));
    Press("btnTtf");
    ASSERT_EQ(batchStatus["ttbrenfo.bat"], 0) << ReadNative(app + "/batch.log");
    const std::string font = app + "/data/kq/kq2012.ttf";
    ASSERT_TRUE(ExistsNative(font));

    // What fontTools reads back.
    const std::vector<std::string> facts =
        OutputLines(std::string(kPython) + " " + ShellQuote(KQ_SOURCE_DIR "/tests/data/build/font_facts.py") + " " +
                    ShellQuote(font));
    ASSERT_FALSE(facts.empty()) << "fontTools cannot load the font";
    std::map<std::string, std::vector<std::string>> kinds;
    for (const auto& f : facts)
        kinds[f.substr(0, f.find(' '))].push_back(f.substr(f.find(' ') + 1));
    const std::vector<std::string> &order = kinds["order"], &cmap = kinds["cmap"], &hmtx = kinds["hmtx"],
                                   &names = kinds["name"], &metrics = kinds["metrics"];

    // Advance widths by the rule; a glyph with an outline has its left side
    // bearing at the outline's left edge, one without keeps the rule's.
    std::map<std::string, std::string> outlineLeft;
    for (const auto& h : hmtx) {
        std::istringstream in(h);
        std::string name, width, lsb, xMin;
        in >> name >> width >> lsb >> xMin;
        outlineLeft[name] = xMin;
    }
    std::vector<std::string> wantOrder, wantCmap, wantHmtx;
    TBitmap32 pic;
    for (const auto& g : kGlyphs) {
        const std::string name = g.name;
        wantOrder.push_back(name);
        if (name.rfind("uni", 0) == 0)
            wantCmap.push_back(std::to_string(std::stoi(name.substr(3), nullptr, 16)) + " " + name);
        int width = 256, lsb = 0;
        if (std::string(g.textUtf8) != "<nil>") {
            LoadGraphicFile(prog.Win() + "pic\\" + name + ".bmp", pic);
            int left, top, w, h;
            GetInkBox(pic, left, top, w, h);
            width = SortsBeforeUni4E00(name) ? left + w : 256;
            // What the source font sets a whole em wide keeps the em.
            if (name == "uni3001")
                width = 256;
            lsb = left;
            // The spaces have no ink: the source font's advance at the
            // drawing size, 512 and 1024 of its 1024 units.
            if (name == "uni0020" || name == "uni3000") {
                EXPECT_EQ(std::tie(left, top, w, h), std::make_tuple(0, 0, 1, 1)) << name;
                width = name == "uni0020" ? 128 : 256;
            }
        }
        const std::string xMin = outlineLeft[name];
        wantHmtx.push_back(name + " " + std::to_string(width) + " " + (xMin == "-" ? std::to_string(lsb) : xMin) +
                           " " + xMin);
    }
    // The glyphs with holes and closed shapes have outlines.
    for (const char* name : {"uni56DE", "uni56FD", "uni56D7", "uni5708", "uni0041", "uni002C"})
        EXPECT_NE(outlineLeft[name], "-") << name;
    std::sort(wantCmap.begin(), wantCmap.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
    });
    EXPECT_EQ(order, wantOrder);
    EXPECT_EQ(cmap, wantCmap);
    EXPECT_EQ(hmtx, wantHmtx);
    // The line metrics of the source font (AR PL UMing: hhea 917 / -155 /
    // 6, typo 900 / -124 / 0, win 917 / 155 of 1024 units) at 256 units,
    // as the TTX stage stored them for the compiler.
    EXPECT_EQ(metrics, std::vector<std::string>{"256 229 -39 225 -31 229 39"});
    EXPECT_EQ(kinds["gaps"], std::vector<std::string>{"2 0"});
    for (const char* key : {"q_hasc", "q_hdsc", "q_hgap", "q_tasc", "q_tdsc", "q_tgap", "q_wasc", "q_wdsc"})
        EXPECT_NE(ReadNative(app + "/tool/kq2012.ini").find(std::string(key) + "="), std::string::npos) << key;

    // Each glyph with an outline sits under the em top (256 + q_ysp) in its
    // vertical cell as on the line; one without keeps bearing 0.
    const int emTop = 256 + GetSysSettingInt("q_ysp");
    for (const auto& v : kinds["vmtx"]) {
        std::istringstream in(v);
        std::string name, yMax;
        int height = 0, tsb = 0;
        in >> name >> height >> tsb >> yMax;
        EXPECT_EQ(height, 256) << name;
        EXPECT_EQ(tsb, yMax == "-" ? 0 : emTop - std::stoi(yMax)) << name;
        EXPECT_GE(tsb, 0) << name;
    }
    EXPECT_EQ(kinds["vmtx"].size(), std::size(kGlyphs));

    // The naming values of the shipped settings, Latin and Chinese.
    const std::string nam = GetSysSetting("nam"), sub = GetSysSetting("subNam"), autor = GetSysSetting("autor"),
                      url = GetSysSetting("url"), ver = GetSysSetting("ver");
    const std::string cnam = AnsiToUtf8(GetSysSetting("cnam")), cautor = AnsiToUtf8(GetSysSetting("cautor"));
    ASSERT_FALSE(nam.empty() || cnam.empty() || sub.empty() || autor.empty() || cautor.empty() || url.empty());
    std::string ps;
    for (char c : nam)
        if (c != ' ')
            ps += c;
    // English records, then Chinese ones with the Chinese family and
    // developer; the PostScript name only in English.
    std::vector<std::string> wantNames;
    for (const auto& [lang, family, developer] :
         {std::tuple<std::string, std::string, std::string>{"1033", nam, autor}, {"2052", cnam, cautor}}) {
        for (const std::string& record :
             {"0 " + std::string("copyrighy By ") + developer + " 2012," + url, "1 " + family, "2 " + sub,
              "3 " + developer + ":" + family + "," + sub, "4 " + family + " " + sub, "5 " + ver, "8 " + developer,
              "9 " + developer, "11 " + url}) {
            const size_t blank = record.find(' ');
            wantNames.push_back(record.substr(0, blank) + " 3 " + lang + record.substr(blank));
        }
    }
    wantNames.push_back("6 3 1033 " + ps);
    std::vector<std::string> sortedNames = names, sortedWant = wantNames;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedNames, sortedWant);

    // OTS passes the font.
    if (HaveCommand("ots-sanitize"))
        EXPECT_EQ(RunShell("ots-sanitize " + ShellQuote(font) + " " + ShellQuote(app + "/sanitized.ttf") +
                           " >" + ShellQuote(app + "/ots.log") + " 2>&1"),
                  0)
            << ReadNative(app + "/ots.log");
    else
        ADD_FAILURE() << "ots-sanitize is not installed (package opentype-sanitizer)";

    // FreeType draws every glyph where its picture is.
    const fidelity::FontRenderer renderer(font);
    for (const auto& g : kGlyphs) {
        if (std::string(g.textUtf8) == "<nil>")
            continue;
        LoadGraphicFile(prog.Win() + "pic\\" + g.name + ".bmp", pic);
        fidelity::Mask ink;
        ASSERT_TRUE(renderer.Draw(g.name, ink)) << g.name;
        EXPECT_GE(fidelity::Compare(fidelity::PictureInk(pic), ink).iou, 0.9) << g.name;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
