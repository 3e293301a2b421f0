// The source font named by the settings, and the drawing fitted to the
// glyph table's characters in it.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/GlyphFit.h"
#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FontLookup.h"
#include "platform/GR32.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// Every test font at once: the families differ, so one fontconfig serves
// every case.
class AllTestFonts : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("FONTCONFIG_FILE", TestFontConf("all").c_str(), 1);
        FcInitReinitialize();
    }
};
const auto* const kFonts = ::testing::AddGlobalTestEnvironment(new AllTestFonts);

const char* const kUKai = "AR PL UKai CN";
const char* const kZenHei = "WenQuanYi Zen Hei";
const char* const kUMing = "AR PL UMing CN";

// Ideographs, Latin, digits and punctuation, with the glyphs that reach
// farthest in these fonts: the box line, the low lines, descenders, 姜 and
// 普 whose dots rise above the em in Zen Hei, Й whose breve does.
const std::vector<std::string> kTable = {
    "0000=0000,.notdef,.notdef,<nil>", "0001=0020,uni0020,uni0020,",     "0002=0041,uni0041,uni0041,A",
    "0003=0067,uni0067,uni0067,g",     "0004=006A,uni006A,uni006A,j",    "0005=0030,uni0030,uni0030,0",
    "0006=0031,uni0031,uni0031,1",     "0007=0039,uni0039,uni0039,9",    "0008=0021,uni0021,uni0021,!",
    "0009=007E,uni007E,uni007E,~",     "0010=005F,uni005F,uni005F,_",    "0011=007C,uni007C,uni007C,|",
    "0012=0028,uni0028,uni0028,(",     "0013=002C,uni002C,uni002C,,",    "0014=4E2D,uni4E2D,uni4E2D,中",
    "0015=56FD,uni56FD,uni56FD,国",    "0016=6C38,uni6C38,uni6C38,永",   "0017=59DC,uni59DC,uni59DC,姜",
    "0018=666E,uni666E,uni666E,普",    "0019=9F99,uni9F99,uni9F99,龙",   "0020=4E00,uni4E00,uni4E00,一",
    "0021=3002,uni3002,uni3002,。",    "0022=FF0C,uniFF0C,uniFF0C,，",   "0023=300A,uni300A,uni300A,《",
    "0024=201C,uni201C,uni201C,“",     "0025=2026,uni2026,uni2026,…",    "0026=2014,uni2014,uni2014,—",
    "0027=FF3F,uniFF3F,uniFF3F,＿",    "0028=FF5E,uniFF5E,uniFF5E,～",   "0029=2502,uni2502,uni2502,│",
    "0030=3010,uni3010,uni3010,【",    "0031=0419,uni0419,uni0419,Й",    "0032=3000,uni3000,uni3000,　",
};

// The table, or its lines whose index is one of Only.
void WriteTable(const TempProgramFolder& F, const std::vector<int>& Only = {})
{
    std::string t;
    for (size_t i = 0; i < kTable.size(); ++i)
        if (Only.empty() || std::find(Only.begin(), Only.end(), static_cast<int>(i)) != Only.end())
            t += U8(kTable[i]) + "\r\n";
    WriteNative(F.Native("tool/kq2012gdat.dat"), t);
}

std::vector<std::string> TableTexts()
{
    std::vector<std::string> texts;
    for (const auto& l : kTable) {
        const TTtfGSgn g = ParseGlyphSign(U8(l));
        if (g.Text != "<nil>")
            texts.push_back(g.Text);
    }
    return texts;
}

bool PaneHas(const TMemoryMemo& Memo, const std::string& Start)
{
    for (int i = 0; i < Memo.Lines.Count(); ++i)
        if (Memo.Lines[i].rfind(Start, 0) == 0)
            return true;
    return false;
}

std::string Pane(const TMemoryMemo& Memo)
{
    std::string s;
    for (int i = 0; i < Memo.Lines.Count(); ++i)
        s += AnsiToUtf8(Memo.Lines[i]) + "\n";
    return s;
}

// Whether every text's ink lies within the Side x Side picture drawn at
// the fit's size and origin.
bool AllWithin(const std::string& Font, int Ppem, int X0, int BaselineRow, int Side)
{
    for (const std::string& t : TableTexts()) {
        TInkBounds b;
        if (!TextInkBounds(Font, Ppem, t, b))
            continue;
        if (64LL * X0 + b.XMin < 0 || 64LL * X0 + b.XMax > 64LL * Side || 64LL * BaselineRow - b.YMax < 0 ||
            64LL * BaselineRow - b.YMin > 64LL * Side)
            return false;
    }
    return true;
}

// The message of the error that Work raises; empty when it raises none.
template <class F>
std::string Refusal(F&& Work)
{
    try {
        Work();
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::string();
}

long long FloorDiv64(long long V) { return V >= 0 ? V / 64 : -((-V + 63) / 64); }
long long CeilDiv64(long long V) { return -FloorDiv64(-V); }

// The ink of the whole table at Ppem.
TInkBounds InkUnion(const std::string& Font, int Ppem)
{
    TInkBounds u{1LL << 40, 1LL << 40, -(1LL << 40), -(1LL << 40)};
    for (const std::string& t : TableTexts()) {
        TInkBounds b;
        if (!TextInkBounds(Font, Ppem, t, b))
            continue;
        u = {std::min(u.XMin, b.XMin), std::min(u.YMin, b.YMin), std::max(u.XMax, b.XMax), std::max(u.YMax, b.YMax)};
    }
    return u;
}

} // namespace

// q_font as a family, a file, a face of a collection; a family fontconfig
// lacks is drawn from what it gives instead and said so.
TEST(SourceFont, NamedByFamilyPathOrPathAndIndex)
{
    FontChoice ukai;
    ASSERT_TRUE(DescribeSourceFont(kUKai, ukai));
    EXPECT_EQ(ukai.Family, kUKai);
    EXPECT_FALSE(ukai.Substituted);
    EXPECT_NE(ukai.File.find("ukai.ttc"), std::string::npos) << ukai.File;

    FontChoice zen;
    ASSERT_TRUE(DescribeSourceFont(kZenHei, zen));
    const struct {
        std::string Name;
        std::string File;
        int Index;
    } cases[] = {
        {ukai.File, ukai.File, 0},
        {ukai.File + ":1", ukai.File, 1},
        {zen.File + ":0", zen.File, 0},
        {"wenquanyi zenhei", zen.File, zen.Index},   // fontconfig's matching: case and blanks aside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FontChoice got;
        ASSERT_TRUE(DescribeSourceFont(c.Name, got));
        EXPECT_EQ(got.File, c.File);
        EXPECT_EQ(got.Index, c.Index);
        EXPECT_FALSE(got.Substituted);
        EXPECT_NE(FaceFor(c.Name), nullptr);
    }
    FontChoice tw;
    ASSERT_TRUE(DescribeSourceFont(ukai.File + ":1", tw));
    EXPECT_NE(tw.Family, ukai.Family);   // the collection's second face

    FontChoice other;
    ASSERT_TRUE(DescribeSourceFont("No Such Family Here", other));
    EXPECT_TRUE(other.Substituted);
    EXPECT_EQ(FaceFor("/no/such/font.ttf"), nullptr);
    EXPECT_EQ(FaceFor(ukai.File + ":x"), nullptr);
}

TEST(SourceFont, SettingsNameTheFontEveryStageOpens)
{
    TempProgramFolder f;
    EXPECT_EQ(SourceFontName(), U8("宋体"));
    SetSysSetting("q_font", " ");
    EXPECT_EQ(SourceFontName(), U8("宋体"));
    SetSysSetting("q_font", kUKai);
    EXPECT_EQ(SourceFontName(), kUKai);
}

// The picture stage names the font it drew from, says when fontconfig gave
// another family, and refuses a font file that opens nothing before any
// picture is deleted.
TEST(SourceFont, PaneNamesTheFontDrawnFrom)
{
    const struct {
        std::string Font;
        bool Substituted;
    } cases[] = {{kUKai, false}, {"No Such Family Here", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Font);
        TempProgramFolder f;
        WriteTable(f);
        SetSysSetting("q_font", c.Font);
        TMemoryMemo memo;
        RenderGlyphPics(f.Win() + "pic\\", SourceFontName(), memo);
        FontChoice drawn;
        ASSERT_TRUE(DescribeSourceFont(c.Font, drawn));
        EXPECT_TRUE(PaneHas(memo, "source font: \"" + drawn.Family + "\" " + drawn.Style + ", " + drawn.File +
                                      ", index " + std::to_string(drawn.Index)))
            << Pane(memo);
        EXPECT_EQ(PaneHas(memo, "fontconfig has no family \"" + c.Font + "\" (q_font) and gave \"" + drawn.Family +
                                    "\" instead"),
                  c.Substituted)
            << Pane(memo);
    }

    TempProgramFolder f;
    WriteTable(f);
    SetSysSetting("q_font", "/no/such/font.ttf");
    const std::string refused = Refusal([] { RequireRenderSettings(); });
    EXPECT_NE(refused.find("q_font=/no/such/font.ttf"), std::string::npos) << refused;
    EXPECT_NE(refused.find("no picture was deleted"), std::string::npos) << refused;
}

// A build from another font still carrying the shipped names is told.
TEST(SourceFont, ShippedNamesWithAnotherFontAreTold)
{
    const struct {
        const char* Font;
        const char* Nam;
        const char* CNam;
        bool Told;
    } cases[] = {
        {kUKai, "KQ Song", "墨岚宋体", true},
        {kUKai, "My Kai", "墨岚宋体", false},
        {kUKai, "KQ Song", "我的楷体", false},
        {"", "KQ Song", "墨岚宋体", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Font) + " " + c.Nam);
        TempProgramFolder f;
        WriteTable(f);
        SetSysSetting("q_font", c.Font);
        SetSysSetting("nam", c.Nam);
        SetSysSetting("cnam", U8(c.CNam));
        SetSysSetting("q_size", "192");
        SetSysSetting("q_y0", "-4");
        TMemoryMemo memo;
        RenderGlyphPics(f.Win() + "pic\\", SourceFontName(), memo);
        EXPECT_EQ(PaneHas(memo, "the built font will carry the shipped family name"), c.Told) << Pane(memo);
    }
}

// Per font: the fit is the largest size at which every glyph of the table
// stays inside the picture, placed so that none is cut; the picture stage
// takes it, stores it and cuts nothing.
TEST(DrawingFit, LargestSizeAtWhichNoGlyphIsCut)
{
    for (const char* font : {kUKai, kZenHei, kUMing}) {
        for (const int side : {256, 1024}) {
            SCOPED_TRACE(std::string(font) + " " + std::to_string(side));
            TDrawingFit fit;
            ASSERT_TRUE(FitDrawingToPicture(TableTexts(), font, side, fit));
            FontFace* face = FaceFor(font);
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(fit.Ppem, face->PixelsPerEm(fit.Size));
            face->SetPixelsPerEm(fit.Ppem);
            const int baseline = fit.Y0 + face->ascender;
            EXPECT_TRUE(AllWithin(font, fit.Ppem, fit.X0, baseline, side));
            // One point more and no whole-pixel origin keeps every glyph
            // inside: the ink spans more than the picture.
            TInkBounds u = InkUnion(font, face->PixelsPerEm(fit.Size + 1));
            const auto room = [&](long long Min, long long Max) {
                return FloorDiv64(64LL * side - Max) - CeilDiv64(-Min);
            };
            EXPECT_TRUE(room(u.XMin, u.XMax) < 0 || room(u.YMin, u.YMax) < 0) << "size " << fit.Size + 1 << " fits too";
            // The shifts put the outlines back at the font's own origin.
            EXPECT_EQ(fit.Xsp, -fit.X0);
            EXPECT_EQ(fit.Ysp, baseline - side);
            // The em is about the picture's.
            EXPECT_GT(fit.Ppem, side * 3 / 4);
            EXPECT_LT(fit.Ppem, side * 5 / 4);
        }
    }
}

TEST(DrawingFit, PictureStageStoresTheFitAndCutsNothing)
{
    for (const char* font : {kUKai, kZenHei}) {
        SCOPED_TRACE(font);
        TempProgramFolder f;
        WriteTable(f);
        SetSysSetting("q_font", font);
        // Hand-set values that cut: the fit replaces them.
        SetSysSetting("q_size", "300");
        SetSysSetting("q_x0", "100");
        TMemoryMemo memo;
        RenderGlyphPics(f.Win() + "pic\\", SourceFontName(), memo);
        TDrawingFit fit;
        ASSERT_TRUE(FitDrawingToPicture(TableTexts(), font, 256, fit));
        EXPECT_FALSE(PaneHas(memo, "glyphs cut off")) << Pane(memo);
        EXPECT_TRUE(PaneHas(memo, "drawing fitted to the table's glyphs in 256 x 256 pictures: q_size=" +
                                      std::to_string(fit.Size) + " (" + std::to_string(fit.Ppem) + " px per em"))
            << Pane(memo);
        EXPECT_EQ(GetSysSettingInt("q_size"), fit.Size);
        EXPECT_EQ(GetSysSettingInt("q_x0"), fit.X0);
        EXPECT_EQ(GetSysSettingInt("q_y0"), fit.Y0);
        EXPECT_EQ(GetSysSettingInt("q_xsp"), fit.Xsp);
        EXPECT_EQ(GetSysSettingInt("q_ysp"), fit.Ysp);
    }
}

// q_fit=0 keeps the hand-set drawing; without q_font and q_fit the shipped
// values stand; the fine picture side fits by default.
TEST(DrawingFit, WhenTheFitApplies)
{
    const struct {
        const char* Font;
        const char* Fit;
        const char* Pic;
        bool Fits;
    } cases[] = {
        {"", "", "", false},   {"", "", "256", false},     {"", "", "1024", true},     {"", "1", "", true},
        {kUKai, "", "", true}, {kUKai, "0", "", false},    {kUKai, "0", "1024", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Font) + " fit=" + c.Fit + " pic=" + c.Pic);
        TempProgramFolder f;
        SetSysSetting("q_font", c.Font);
        SetSysSetting("q_fit", c.Fit);
        SetSysSetting("q_pic", c.Pic);
        EXPECT_EQ(FitDrawing(), c.Fits);
    }
    for (const char* bad : {"2", "yes", "-1"}) {
        TempProgramFolder f;
        SetSysSetting("q_fit", bad);
        const std::string refused = Refusal([] { FitDrawing(); });
        EXPECT_NE(refused.find("kq2012.ini\", q_fit=" + std::string(bad)), std::string::npos) << refused;
    }
}

TEST(PictureSide, SettingAndItsRange)
{
    const struct {
        const char* Value;
        int Side;   // 0: refused
    } cases[] = {{"", 256}, {"256", 256}, {"1024", 1024}, {" 512 ", 512}, {"64", 64}, {"4096", 4096},
                 {"63", 0}, {"4097", 0},  {"abc", 0},     {"1e3", 0},     {"99999999999", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        TempProgramFolder f;
        SetSysSetting("q_pic", c.Value);
        if (c.Side) {
            EXPECT_EQ(PictureSide(), c.Side);
            continue;
        }
        const std::string refused = Refusal([] { PictureSide(); });
        EXPECT_NE(refused.find("kq2012.ini\", q_pic="), std::string::npos) << refused;
    }
}

// Pictures of another side: drawn at that side, fitted, and their outlines
// reach the document at the font's own place, in an em of the drawing's
// pixels per em.
TEST(PictureSide, LargerPicturesReachTheDocument)
{
    TempProgramFolder f;
    WriteTable(f);
    WriteNative(f.Native("tool/kq2012gtbl.dat"), "<head>\r\n<unitsPerEm value=\"256\"/>\r\n</head>\r\n"
                                                  "<vhea>\r\n<ascent value=\"128\"/>\r\n<descent value=\"-128\"/>\r\n"
                                                  "</vhea>\r\n<post>\r\n<underlinePosition value=\"-25\"/>\r\n"
                                                  "</post>\r\n");
    SetSysSetting("q_pic", "512");
    SetSysSetting("q_font", kUMing);
    TMemoryMemo memo;
    RenderGlyphPics(f.Win() + "pic\\", SourceFontName(), memo);
    const std::string bmp = ReadNative(f.Native("pic/uni4E2D.bmp"));
    ASSERT_GE(bmp.size(), 26u);
    int32_t w = 0, h = 0;
    std::memcpy(&w, bmp.data() + 18, 4);
    std::memcpy(&h, bmp.data() + 22, 4);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(std::abs(h), 512);
    const int ppem = FaceFor(kUMing)->PixelsPerEm(GetSysSettingInt("q_size"));
    EXPECT_GT(ppem, 400);
    const int ysp = GetSysSettingInt("q_ysp"), xsp = GetSysSettingInt("q_xsp");

    // An outline as the tracer writes it: y upward from the picture's
    // bottom edge, a point at row r at 512 - r.
    WriteNative(f.Native("pic/uni4E2D.eps"),
                "%!PS-Adobe-3.0 EPSF-3.0\n100 500 moveto\n50 0 rlineto\n0 -400 rlineto\nclosepath\n");
    WriteTtx("data\\kq2012.ttx", memo);
    const std::string doc = ReadNative(f.Native("data/kq2012.ttx"));
    const std::string em = std::to_string(ppem);
    EXPECT_NE(doc.find("<unitsPerEm value=\"" + em + "\"/>"), std::string::npos);
    // The template's measures, made for its em of 256, scaled to this one.
    const auto scaled = [&](int V) { return std::to_string((2 * std::abs(V) * ppem + 256) / 512 * (V < 0 ? -1 : 1)); };
    EXPECT_NE(doc.find("<ascent value=\"" + scaled(128) + "\"/>\r\n<descent value=\"" + scaled(-128) + "\"/>"),
              std::string::npos);
    EXPECT_NE(doc.find("<underlinePosition value=\"" + scaled(-25) + "\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<mtx name=\"uni4E2D\" height=\"" + em + "\" tsb=\"0\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<mtx name=\"uni4E2D\" width=\"" + em + "\""), std::string::npos);
    EXPECT_NE(doc.find("<pt x=\"" + std::to_string(100 + xsp) + "\" y=\"" + std::to_string(500 + ysp) + "\" on=\"1\"/>"),
              std::string::npos);

    // The outline frame counts rows from the 512-pixel picture's top.
    CheckVecFrame(f.Win() + "pic\\", memo);
    EXPECT_EQ(GetSysSettingInt("q_vy1"), 512 - 500);
    EXPECT_EQ(GetSysSettingInt("q_vy9"), 512 - 100);
}

// The fine build from the shipped settings: the hand-set values were made
// for 256-pixel pictures, so the fit takes over and draws the source at
// four times the size, nothing cut.
TEST(PictureSide, FineBuildFromTheShippedSettings)
{
    TempProgramFolder f;
    // A few glyphs, the tallest and the widest among them: the box line,
    // descenders, the dots of 姜, Й's breve.
    WriteTable(f, {0, 4, 14, 17, 29, 31});
    SysSettings->SetText(ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012.ini"));
    ASSERT_EQ(GetSysSetting("q_size"), "192");
    SetSysSetting("q_pic", "1024");
    TMemoryMemo memo;
    RenderGlyphPics(f.Win() + "pic\\", SourceFontName(), memo);
    EXPECT_FALSE(PaneHas(memo, "glyphs cut off")) << Pane(memo);
    const int ppem = FaceFor(SourceFontName())->PixelsPerEm(GetSysSettingInt("q_size"));
    EXPECT_GE(ppem, 1000);
    EXPECT_LE(ppem, 1100);
    FaceFor(SourceFontName())->SetPixelsPerEm(ppem);
    EXPECT_EQ(GetSysSettingInt("q_ysp"), GetSysSettingInt("q_y0") + FaceFor(SourceFontName())->ascender - 1024);
}
