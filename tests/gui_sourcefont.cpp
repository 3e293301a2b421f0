// A build from another installed font, end to end: the real window,
// offscreen, with the source font chosen in the window and only that font
// (and DejaVu) in fontconfig; the four stage buttons pressed in turn on a
// small glyph table; the font set beside its source with FreeType.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <fontconfig/fontconfig.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FontLookup.h"
#include "platform/Shell.h"
#include "platform/qt/MsgPane.h"
#include "platform/qt/QtForms.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// Ideographs (the ones whose dots rise highest among them), Latin with
// descenders, digits and punctuation, the comma at index 13.
const char* const kTexts[] = {
    "<nil>", "",  "A", "g", "j", "Q", "0", "1", "9", "!", "~", "_", "(", ",", "中", "国", "永", "姜", "普", "龙",
    "一",    "日", "。", "，", "《", "“", "…", "—", "～", "【", "Й", "　",
};

bool IsIdeograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

char32_t FirstChar(const char* utf8) { return AnsiToWide(U8(utf8)).empty() ? 0 : AnsiToWide(U8(utf8))[0]; }

std::string GlyphName(char32_t c)
{
    char name[16];
    std::snprintf(name, sizeof name, "uni%04X", static_cast<unsigned>(c));
    return name;
}

std::string TableText()
{
    std::string t;
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const std::string name = i == 0 ? ".notdef" : i == 1 ? "uni0020" : GlyphName(FirstChar(kTexts[i]));
        char head[64];
        std::snprintf(head, sizeof head, "%04zu=0000,%s,%s,", i, name.c_str(), i == 0 ? "" : name.c_str());
        t += head + U8(kTexts[i]) + "\r\n";
    }
    return t;
}

// A face of a font file at 100 pixels per em, unhinted.
class Face {
public:
    Face(const std::string& File, int Index)
    {
        if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, File.c_str(), Index, &face_) == 0)
            FT_Set_Pixel_Sizes(face_, 0, 100);
    }
    ~Face()
    {
        if (face_)
            FT_Done_Face(face_);
        if (lib_)
            FT_Done_FreeType(lib_);
    }
    bool Open() const { return face_ != nullptr; }
    FT_Face Get() const { return face_; }
    // The outline's ink box in pixels (26.6 divided out), pen at 0 on the
    // baseline; false without an outline.
    bool InkBox(char32_t C, double Box[4]) const
    {
        const FT_UInt gi = FT_Get_Char_Index(face_, C);
        if (gi == 0 || FT_Load_Glyph(face_, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            face_->glyph->outline.n_points == 0)
            return false;
        FT_BBox b;
        FT_Outline_Get_BBox(&face_->glyph->outline, &b);
        Box[0] = b.xMin / 64.0;
        Box[1] = b.yMin / 64.0;
        Box[2] = b.xMax / 64.0;
        Box[3] = b.yMax / 64.0;
        return true;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

struct SourceSet {
    const char* Set;      // the test font set
    const char* Family;   // its Chinese family to choose
    int Picture;          // the picture side to choose
};

void PrintTo(const SourceSet& S, std::ostream* Out) { *Out << S.Family << " " << S.Picture; }

class SourceFontBuildTest : public ::testing::TestWithParam<SourceSet>, protected WindowBuild {
protected:
    void SetUp() override
    {
        if (const std::string why = MissingBuildTool(); !why.empty())
            GTEST_SKIP() << why;
        setenv("FONTCONFIG_FILE", TestFontConf(GetParam().Set).c_str(), 1);
        FcInitReinitialize();
        StartBuild(TableText());
    }

    void TearDown() override
    {
        EndBuild();
        setenv("FONTCONFIG_FILE", TestFontConf("default").c_str(), 1);
        FcInitReinitialize();
    }
};

} // namespace

TEST_P(SourceFontBuildTest, FourStagesFromTheChosenFontSetTextAsItDoes)
{
    win = std::make_unique<Tmwin>();
    // The chooser offers the set's Chinese font; choosing it is stored with
    // the press.
    auto* chooser = win->findChild<QComboBox*>(QStringLiteral("cmbFont"));
    ASSERT_NE(chooser, nullptr);
    const std::string family = GetParam().Family;
    ASSERT_GE(chooser->findText(QString::fromStdString(family)), 0);
    EXPECT_EQ(chooser->findText(QStringLiteral("DejaVu Sans")), -1);
    chooser->setCurrentIndex(chooser->findText(QString::fromStdString(family)));
    auto* side = win->findChild<QComboBox*>(QStringLiteral("cmbPic"));
    ASSERT_NE(side, nullptr);
    ASSERT_GE(side->findData(GetParam().Picture), 0);
    side->setCurrentIndex(side->findData(GetParam().Picture));
    Press("btnBmp");
    ASSERT_EQ(GetSysSetting("q_font"), family);
    EXPECT_EQ(PictureSide(), GetParam().Picture);

    // Nothing cut, the fit in the pane and the settings.
    const std::vector<std::string> pane = win->msg->Lines();
    std::string paneText;
    for (const auto& l : pane)
        paneText += l + "\n";
    EXPECT_EQ(paneText.find("glyphs cut off"), std::string::npos) << paneText;
    EXPECT_NE(paneText.find("drawing fitted to the table's glyphs"), std::string::npos) << paneText;
    EXPECT_NE(paneText.find("the built font will carry the shipped family name"), std::string::npos) << paneText;
    FontChoice source;
    ASSERT_TRUE(DescribeSourceFont(family, source));
    const int ppem = FaceFor(family)->PixelsPerEm(GetSysSettingInt("q_size"));

    Press("btnEps");
    ASSERT_EQ(batchStatus["bmp2eps.bat"], 0) << ReadNative(app + "/batch.log");
    Press("btnTtx");
    Press("btnTtf");
    ASSERT_EQ(batchStatus["ttbrenfo.bat"], 0) << ReadNative(app + "/batch.log");
    const std::string font = app + "/data/kq/kq2012.ttf";
    ASSERT_TRUE(ExistsNative(font));

    const Face built(font, 0), src(source.File, source.Index);
    ASSERT_TRUE(built.Open());
    ASSERT_TRUE(src.Open());
    // The em is the drawing's pixels per em, about the picture's side.
    EXPECT_EQ(built.Get()->units_per_EM, ppem);
    EXPECT_GT(ppem, GetParam().Picture * 3 / 4);
    EXPECT_LT(ppem, GetParam().Picture * 5 / 4);
    // At 100 px per em each ideograph's ink lies within a pixel of the
    // source's, and the lines stand as far apart.
    double worst = 0;
    for (const char* text : kTexts) {
        const char32_t c = FirstChar(text);
        if (!IsIdeograph(c))
            continue;
        double a[4], b[4];
        ASSERT_TRUE(src.InkBox(c, a)) << text;
        ASSERT_TRUE(built.InkBox(c, b)) << text;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(b[i], a[i], 1.0) << text << " edge " << i;
            worst = std::max(worst, std::abs(b[i] - a[i]));
        }
    }
    RecordProperty("worst_ink_edge_px_at_100", std::to_string(worst));
    EXPECT_NEAR(built.Get()->size->metrics.height / 64.0, src.Get()->size->metrics.height / 64.0, 1.0);
    EXPECT_NEAR(built.Get()->size->metrics.ascender / 64.0, src.Get()->size->metrics.ascender / 64.0, 1.0);

    if (HaveCommand("ots-sanitize"))
        EXPECT_EQ(RunShell("ots-sanitize " + ShellQuote(font) + " " + ShellQuote(app + "/sanitized.ttf") + " >" +
                           ShellQuote(app + "/ots.log") + " 2>&1"),
                  0)
            << ReadNative(app + "/ots.log");
    else
        ADD_FAILURE() << "ots-sanitize is not installed (package opentype-sanitizer)";
}

INSTANTIATE_TEST_SUITE_P(Fonts, SourceFontBuildTest,
                         ::testing::Values(SourceSet{"ukai", "AR PL UKai CN", 256},
                                           SourceSet{"zenhei", "WenQuanYi Zen Hei", 256},
                                           SourceSet{"default", "AR PL UMing CN", 1024}),
                         [](const auto& Info) {
                             return std::string(Info.param.Set) + "_" + std::to_string(Info.param.Picture);
                         });
