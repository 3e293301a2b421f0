// The whole build, end to end: the real window, offscreen, in a program
// folder with a small glyph table of its own (characters the shipped table
// lacks among them), the shipped settings, the shipped table template and
// the shipped batch programs. The four stage
// buttons are pressed in turn (each batch runs to its end when the window
// hands it to the shell), then the font is checked with fontTools, OTS and
// FreeType, and beside the source font it was drawn from.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cctype>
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
#include "tools/fidelity_core.h"

namespace {

struct GlyphLine {
    const char* name;
    const char* textUtf8;   // "<nil>" for nothing drawn
    int width;              // the advance the font must give it
};

// Letters and digits, the comma at index 13, a blank and the ideographic
// space, punctuation below and above U+4E00, ideographs with holes and
// closed shapes, one the shipped table lacks (U+4E02, GBK 8140), the
// full-width punctuation, kana, symbols and Greek, and one character the
// source font lacks (U+FFE3, GBK A3FE). The widths are AR PL UMing's
// advances at 256 pixels per em (512 and 1024 of its 1024 units); the
// glyphs without a drawing keep the em.
const GlyphLine kGlyphs[] = {
    {".notdef", "<nil>", 256}, {"uni0020", "", 128},   {"uni0041", "A", 128},   {"uni0042", "B", 128},
    {"uni0067", "g", 128},     {"uni006A", "j", 128},  {"uni0051", "Q", 128},   {"uni0057", "W", 128},
    {"uni0061", "a", 128},     {"uni0030", "0", 128},  {"uni0031", "1", 128},   {"uni0038", "8", 128},
    {"uni0039", "9", 128},     {"uni002C", "", 128},   {"uni3001", "、", 256},  {"uni4E00", "一", 256},
    {"uni56DE", "回", 256},    {"uni56FD", "国", 256}, {"uni56D7", "囗", 256},  {"uni5708", "圈", 256},
    {"uni56FA", "固", 256},    {"uni7530", "田", 256}, {"uni65E5", "日", 256},  {"uni76EE", "目", 256},
    {"uni53E3", "口", 256},    {"uni56DB", "四", 256}, {"uni6C38", "永", 256},  {"uni9F99", "龙", 256},
    {"uni9F50", "齐", 256},    {"uniFF01", "！", 256}, {"uni3000", "　", 256},  {"uni4E02", "丂", 256},
    {"uni3002", "。", 256},    {"uni300A", "《", 256}, {"uni300B", "》", 256},  {"uni300C", "「", 256},
    {"uni300D", "」", 256},    {"uni201C", "“", 256},  {"uni201D", "”", 256},   {"uni2026", "…", 256},
    {"uni2014", "—", 256},     {"uni2502", "│", 256},  {"uni3042", "あ", 256},  {"uni30A2", "ア", 256},
    {"uni2460", "①", 256},     {"uni03B1", "α", 256},  {"uniFFE3", "￣", 256},
};

// The source's vertical forms of the table's characters, after them in
// the glyph order.
const char* const kVerticalForms[] = {"uni3001.vert", "uni3002.vert", "uni2026.vert"};

// The character a glyph of the table stands for.
char32_t CharOf(const std::string& name) { return static_cast<char32_t>(std::stoul(name.substr(3), nullptr, 16)); }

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

// A font file opened with FreeType on its own, at one size in pixels per em.
class FreeTypeFace {
public:
    // The face of that family in the file (a collection holds several).
    FreeTypeFace(const std::string& file, const std::string& family, int ppem)
    {
        if (FT_Init_FreeType(&lib_) != 0)
            return;
        for (long i = 0, count = 1; i < count; ++i) {
            FT_Face f = nullptr;
            if (FT_New_Face(lib_, file.c_str(), i, &f) != 0)
                break;
            count = f->num_faces;
            if (family.empty() || (f->family_name && family == f->family_name)) {
                face_ = f;
                break;
            }
            FT_Done_Face(f);
        }
        if (face_ && FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem)) != 0) {
            FT_Done_Face(face_);
            face_ = nullptr;
        }
    }
    ~FreeTypeFace()
    {
        if (face_)
            FT_Done_Face(face_);
        if (lib_)
            FT_Done_FreeType(lib_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    bool Open() const { return face_ != nullptr; }
    // The pen's advance in whole pixels, unhinted; -1 when the font lacks
    // the character.
    int Advance(char32_t cp) const
    {
        const FT_UInt gi = FT_Get_Char_Index(face_, cp);
        FT_Fixed adv = 0;
        if (gi == 0 || FT_Get_Advance(face_, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP, &adv) != 0)
            return -1;
        return static_cast<int>((adv + 0x8000) >> 16);
    }
    // The distance of two lines as FreeType gives it to renderers, 26.6.
    long LineHeight() const { return face_->size->metrics.height; }
    // OS/2 fsSelection bit 7: the typographic metrics space the lines.
    bool UsesTypoMetrics() const
    {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        return os2 && os2->version != 0xFFFF && (os2->fsSelection & 0x80) != 0;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// The values of a settings file, keys in lower case.
std::map<std::string, std::string> IniValues(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        values[key] = line.substr(eq + 1);
    }
    return values;
}

class BuildTest : public StageBuildFixture<> {
protected:
    void SetUp() override
    {
        StageBuildFixture::SetUp();
        if (IsSkipped())
            return;
        WriteNative(app + "/tool/kq2012gdat.dat", TableText());
    }
};

TEST_F(BuildTest, FourStageButtonsBuildAFontThatDrawsThePictures)
{
    // The source font, opened on its own at the drawing size: the shipped
    // settings draw 192 points at 96 dots per inch, the em 256 pixels.
    std::string family, sourceFile;
    ASSERT_TRUE(DescribeFont(U8("宋体"), family, sourceFile));
    const int ppem = (std::stoi(IniValues(ReadNative(app + "/tool/kq2012.ini")).at("q_size")) * 96 + 36) / 72;
    ASSERT_EQ(ppem, 256);
    const FreeTypeFace source(sourceFile, family, ppem);
    ASSERT_TRUE(source.Open()) << sourceFile << " " << family;
    // The source lacks U+FFE3 alone; it sets Latin narrower than the em
    // and the full-width punctuation, kana, symbols and Greek a whole em.
    for (const auto& g : kGlyphs) {
        if (std::string(g.name) != ".notdef") {
            EXPECT_EQ(source.Advance(CharOf(g.name)) < 0, std::string(g.name) == "uniFFE3") << g.name;
        }
    }
    EXPECT_LT(source.Advance(U'A'), ppem);
    for (const char* name : {"uni3002", "uni3001", "uni300A", "uni2502", "uni3042", "uni2460", "uni03B1"})
        EXPECT_EQ(source.Advance(CharOf(name)), ppem) << name;

    win = std::make_unique<Tmwin>();
    Press("btnBmp");
    ASSERT_TRUE(ExistsNative(app + "/pic/uni56DE.bmp"));
    // No picture for the character the source lacks, and one pane line
    // that names it.
    EXPECT_FALSE(ExistsNative(app + "/pic/uniFFE3.bmp"));
    const std::vector<std::string> pane = win->msg->Lines();
    EXPECT_EQ(std::count(pane.begin(), pane.end(), "glyphs whose characters the font lacks, not drawn: 1 (uniFFE3)"),
              1);
    // The stored picture frame is the union of the ink boxes of the
    // pictures with ink; the blank pictures of the spaces do not count.
    {
        int x1 = 999, y1 = 999, x9 = 0, y9 = 0, blank = 0;
        TBitmap32 pic;
        for (const auto& g : kGlyphs) {
            const std::string name = g.name;
            if (std::string(g.textUtf8) == "<nil>" || name == "uniFFE3")
                continue;
            LoadGraphicFile(prog.Win() + "pic\\" + name + ".bmp", pic);
            int left, top, w, h;
            GetInkBox(pic, left, top, w, h);
            if (std::tie(left, top, w, h) == std::make_tuple(0, 0, 1, 1)) {
                ++blank;
                continue;
            }
            x1 = std::min(x1, left);
            y1 = std::min(y1, top);
            x9 = std::max(x9, left + w);
            y9 = std::max(y9, top + h);
        }
        EXPECT_EQ(blank, 2);
        // No ink starts in the first column (the box-drawing line fills
        // the height), so a blank picture's box would show as q_x1=0.
        EXPECT_GT(x1, 0);
        const auto ini = IniValues(ReadNative(app + "/tool/kq2012.ini"));
        EXPECT_EQ((std::vector<std::string>{ini.at("q_x1"), ini.at("q_y1"), ini.at("q_x9"), ini.at("q_y9")}),
                  (std::vector<std::string>{std::to_string(x1), std::to_string(y1), std::to_string(x9),
                                            std::to_string(y9)}));
    }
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

    // Advance widths as listed; a glyph with an outline has its left side
    // bearing at the outline's left edge, one without has 0.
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
        // What the source lacks stays out of the character map.
        if (name.rfind("uni", 0) == 0 && name != "uniFFE3")
            wantCmap.push_back(std::to_string(CharOf(name)) + " " + name);
        const std::string xMin = outlineLeft[name];
        wantHmtx.push_back(name + " " + std::to_string(g.width) + " " + (xMin == "-" ? "0" : xMin) + " " + xMin);
    }
    for (const char* form : kVerticalForms) {
        wantOrder.push_back(form);
        const std::string xMin = outlineLeft[form];
        EXPECT_NE(xMin, "-") << form;
        wantHmtx.push_back(std::string(form) + " 256 " + xMin + " " + xMin);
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
    // Renderers space the built font's lines as the source's: FreeType's
    // line height at one size, and the flag that picks the metrics it takes.
    {
        const FreeTypeFace built(font, "", ppem);
        ASSERT_TRUE(built.Open());
        EXPECT_EQ(built.LineHeight(), source.LineHeight());
        EXPECT_EQ(built.UsesTypoMetrics(), source.UsesTypoMetrics());
    }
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
    EXPECT_EQ(kinds["vmtx"].size(), std::size(kGlyphs) + std::size(kVerticalForms));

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
        if (std::string(g.textUtf8) == "<nil>" || std::string(g.name) == "uniFFE3")
            continue;
        LoadGraphicFile(prog.Win() + "pic\\" + g.name + ".bmp", pic);
        fidelity::Mask ink;
        ASSERT_TRUE(renderer.Draw(g.name, ink)) << g.name;
        EXPECT_GE(fidelity::Compare(fidelity::PictureInk(pic), ink).iou, 0.9) << g.name;
    }
    for (const char* form : kVerticalForms) {
        LoadGraphicFile(prog.Win() + "pic\\" + form + ".bmp", pic);
        fidelity::Mask ink;
        ASSERT_TRUE(renderer.Draw(form, ink)) << form;
        EXPECT_GE(fidelity::Compare(fidelity::PictureInk(pic), ink).iou, 0.9) << form;
    }
}

} // namespace
