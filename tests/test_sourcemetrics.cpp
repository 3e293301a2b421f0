// What the source font's measure reads of a font: glyph metrics across and
// down, the vertical header, the OS/2 classes and the vertical forms of its
// GSUB, on small fonts made with fontTools.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/FontLookup.h"
#include "platform/FontMetrics.h"
#include "tests/support/TestSupport.h"

namespace {

// A font of 1000 units per em with glyphs a, b, c and their forms a.v,
// b.v, c.v; Extra is Python run on the FontBuilder fb before it saves.
class SmallFont {
public:
    explicit SmallFont(const std::string& Extra)
    {
        const std::string script =
            "from fontTools.fontBuilder import FontBuilder\n"
            "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
            "from fontTools.feaLib.builder import addOpenTypeFeaturesFromString\n"
            "from fontTools.ttLib.tables.DefaultTable import DefaultTable\n"
            "import sys\n"
            "names=['.notdef','a','b','c','a.v','b.v','c.v']\n"
            "fb=FontBuilder(1000, isTTF=True)\n"
            "fb.setupGlyphOrder(names)\n"
            "fb.setupCharacterMap({0x61:'a',0x62:'b',0x63:'c'})\n"
            "p=TTGlyphPen(None)\n"
            "p.moveTo((100,-50)); p.lineTo((100,700)); p.lineTo((400,700)); p.lineTo((400,-50)); p.closePath()\n"
            "box=p.glyph()\n"
            "fb.setupGlyf({n:box for n in names})\n"
            "fb.setupHorizontalMetrics({n:(600,100) for n in names})\n"
            "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
            "fb.setupNameTable({'familyName':'T','styleName':'R'})\n"
            "fb.setupOS2(usWeightClass=250, usWidthClass=7, fsSelection=0x2A1)\n"
            "fb.setupPost()\n" +
            Extra + "fb.save(sys.argv[1])\n";
        WriteNative(dir_.Native("make.py"), script);
        std::string out;
        const std::string file = dir_.Native("t.ttf");
        if (RunCapture("/usr/bin/python3 '" + dir_.Native("make.py") + "' '" + file + "' 2>&1", out) != 0) {
            error_ = out;
            return;
        }
        if (FT_New_Face(FontLibrary(), file.c_str(), 0, &face_.face) != 0)
            error_ = "FreeType cannot open it";
    }
    const std::string& Error() const { return error_; }
    FontMeasure Measure() { return FontMeasure(&face_); }

private:
    TempDir dir_;
    FontFace face_;
    std::string error_;
};

#define REQUIRE_FONT(f) \
    if (!(f).Error().empty()) \
    GTEST_SKIP() << "no font builder at hand: " << (f).Error()

// Glyph ids in SmallFont's order.
constexpr unsigned kA = 1, kB = 2, kC = 3, kAv = 4, kBv = 5, kCv = 6;

// Single substitutions however the font stores them: both formats, behind
// extension lookups, in two lookups of one feature; vert and vrt2 apart;
// the scripts whose default language takes them.
TEST(SourceFontMetrics, VerticalSubstitutionsOfEveryStoredForm)
{
    const struct {
        const char* What;
        const char* Features;
        std::map<std::string, std::map<unsigned, unsigned>> Forms;
        std::vector<std::string> Scripts;
    } cases[] = {
        {"one delta", "languagesystem DFLT dflt; languagesystem hani dflt;"
                      "feature vert { sub a by a.v; sub b by b.v; } vert;",
         {{"vert", {{kA, kAv}, {kB, kBv}}}}, {"DFLT", "hani"}},
        {"a list of glyphs, and vrt2 on its own",
         "feature vert { sub a by c.v; sub c by a.v; } vert; feature vrt2 { sub b by b.v; } vrt2;",
         {{"vert", {{kA, kCv}, {kC, kAv}}}, {"vrt2", {{kB, kBv}}}}, {"DFLT"}},
        {"extension lookups, two of them",
         "lookup L1 useExtension { sub a by a.v; } L1; lookup L2 useExtension { sub a by b.v; sub c by c.v; } L2;"
         "feature vert { lookup L1; lookup L2; } vert;",
         {{"vert", {{kA, kAv}, {kC, kCv}}}}, {"DFLT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SmallFont f(std::string("addOpenTypeFeaturesFromString(fb.font, '''") + c.Features + "''')\n");
        REQUIRE_FONT(f);
        VerticalForms forms;
        ASSERT_TRUE(f.Measure().VerticalSubstitutions(forms));
        EXPECT_EQ(forms.ByFeature, c.Forms);
        EXPECT_EQ(forms.Scripts, c.Scripts);
    }
}

// No GSUB, a GSUB without the features, and one whose offsets lead past its
// end: no vertical forms, and nothing read outside the table.
TEST(SourceFontMetrics, NoVerticalFormsWithoutThem)
{
    const char* const extras[] = {
        "",
        "addOpenTypeFeaturesFromString(fb.font, 'feature liga { sub a b by c; } liga;')\n",
        "t=DefaultTable('GSUB'); t.data=bytes([0,1,0,0,0,10,0,10,0xFF,0xF0,0,1,ord('v'),ord('e'),ord('r'),"
        "ord('t'),0xFF,0xFF])\n"
        "fb.font['GSUB']=t\n",
    };
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        SmallFont f(extra);
        REQUIRE_FONT(f);
        VerticalForms forms;
        EXPECT_FALSE(f.Measure().VerticalSubstitutions(forms));
        EXPECT_TRUE(forms.Scripts.empty());
    }
}

// Across and down in pixels at a size, rounded half away from zero; the
// vertical origin is the top side bearing above the outline's top.
TEST(SourceFontMetrics, GlyphMetricsAcrossAndDown)
{
    SmallFont f("fb.setupVerticalHeader(ascent=500, descent=-500, lineGap=30)\n"
                "fb.setupVerticalMetrics({n:(1000,150) for n in names})\n");
    REQUIRE_FONT(f);
    const FontMeasure m = f.Measure();
    EXPECT_EQ(m.GlyphOf(U'b'), kB);
    EXPECT_EQ(m.GlyphOf(U'z'), 0u);
    GlyphPixels g;
    ASSERT_TRUE(m.GlyphMetrics(kB, 50, g));
    EXPECT_EQ(std::vector<int>({g.Advance, g.Lsb, g.AdvanceHeight, g.Tsb, g.VerticalOrigin}),
              std::vector<int>({30, 5, 50, 8, 43}));   // 7.5 and 42.5 round up
    EXPECT_TRUE(g.Vertical);
    EXPECT_FALSE(m.GlyphMetrics(0, 50, g));
    EXPECT_FALSE(m.GlyphMetrics(7, 50, g));
    VerticalLineMetrics v;
    ASSERT_TRUE(m.VerticalLinePixels(50, v));
    EXPECT_EQ(std::vector<int>({v.Ascent, v.Descent, v.LineGap}), std::vector<int>({25, -25, 2}));
    // The classes, and the style bits but the one of the line metrics.
    FontStyle s;
    ASSERT_TRUE(m.Style(s));
    EXPECT_EQ(std::vector<int>({s.WeightClass, s.WidthClass, s.Selection}), std::vector<int>({250, 7, 0x221}));

    SmallFont across("");
    REQUIRE_FONT(across);
    ASSERT_TRUE(across.Measure().GlyphMetrics(kA, 50, g));
    EXPECT_FALSE(g.Vertical);
    EXPECT_FALSE(across.Measure().VerticalLinePixels(50, v));
}

} // namespace
