// The TTX document: the table template with the naming values, then the
// glyph order, the vertical and horizontal metrics and the glyph outlines
// of every line of the glyph data table.
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/ContourOverlap.h"
#include "pipeline/ContourString.h"
#include "pipeline/EpsForm.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/GlyphTableRead.h"
#include "pipeline/XmlText.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/FileTime.h"
#include "platform/FontMetrics.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {

const char* const kXmlHeader =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<ttFont sfntVersion=\"\\x00\\x01\\x00\\x00\" ttLibVersion=\"2.0b1\">\r\n\r\n";
const char* const kGlyphNamePlaceholder = "<q_glyNam>";

void AppendInt(std::string& s, int v)
{
    char buf[16];
    s.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// name="..." with the glyph name escaped: a hand-edited table must not be
// able to break the document.
void AppendNameAttr(std::string& s, std::string_view Name)
{
    s += " name=\"";
    AppendXmlEscaped(s, Name);
    s += '"';
}

void AppendIntAttr(std::string& s, const char* Attr, int V)
{
    s += ' ';
    s += Attr;
    s += "=\"";
    AppendInt(s, V);
    s += '"';
}

void AppendEmptyGlyph(std::string& s, std::string_view EscapedName)
{
    s += "<TTGlyph name=\"";
    s += EscapedName;
    s += "\"/>";
}

// Byte by byte as unsigned values; a proper prefix sorts first.
bool SortsBefore(const std::string& A, std::string_view B)
{
    const size_t n = std::min(A.size(), B.size());
    const int c = std::memcmp(A.data(), B.data(), n);
    return c < 0 || (c == 0 && A.size() < B.size());
}

// A coordinate that a glyph can hold.
constexpr long long kCoordMin = -32768, kCoordMax = 32767;

// What a TrueType font can hold: glyphs in a font, points and contours in
// a glyph, an advance width. The compiler (fontTools) keeps a glyph's
// contour end points signed, so its points stop at 32,767.
constexpr int kMaxGlyphs = 65535, kMaxPoints = 32767, kMaxContours = 32767, kMaxAdvance = 65535;

// A value beyond what the font can hold: its message is the whole sentence
// for the box.
class ELimitError : public EInOutError {
    using EInOutError::EInOutError;
};

// Bounds of the points as the document writes them, and the first point
// whose coordinates, taken without the 32-bit wrap, a glyph cannot hold.
struct TBounds {
    bool Any = false;
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    bool Outside = false;
    long long OutsideX = 0, OutsideY = 0;
    long long Points = 0;
    long long Contours = 0;
    void Check(long long X, long long Y)
    {
        if (Outside || (X >= kCoordMin && X <= kCoordMax && Y >= kCoordMin && Y <= kCoordMax))
            return;
        Outside = true;
        OutsideX = X;
        OutsideY = Y;
    }
    void Add(int X, int Y)
    {
        if (!Any) {
            XMin = XMax = X;
            YMin = YMax = Y;
            Any = true;
            return;
        }
        XMin = std::min(XMin, X);
        XMax = std::max(XMax, X);
        YMin = std::min(YMin, Y);
        YMax = std::max(YMax, Y);
    }
};

// One contour element from points as contour strings hold them, moved by
// the outline offsets and turned upward. The tracer runs its outer contours
// counter-clockwise, the PostScript way; TrueType wants them clockwise (and
// holes the other way), so each contour is written backwards from its
// first point.
void AppendContourXml(std::string& s, const TPoint* P, size_t N, int Side, int Xsp, int Ysp, TBounds& B)
{
    s += "<contour>";
    ++B.Contours;
    B.Points += static_cast<long long>(N);
    // Each point line made in a small buffer and added at once.
    char line[64];
    for (size_t k = 0; k < N; ++k) {
        const size_t i = k == 0 ? 0 : N - k;
        const int x = Add32(Xsp, Abs32(P[i].X));
        const int y = Add32(Add32(Side, Neg32(P[i].Y)), Ysp);
        B.Add(x, y);
        const long long ax = P[i].X < 0 ? -static_cast<long long>(P[i].X) : P[i].X;
        B.Check(Xsp + ax, static_cast<long long>(Side) - P[i].Y + Ysp);
        char* p = line;
        std::memcpy(p, "\r\n<pt x=\"", 9);
        p = std::to_chars(p + 9, line + 24, x).ptr;
        std::memcpy(p, "\" y=\"", 5);
        p = std::to_chars(p + 5, p + 17, y).ptr;
        std::memcpy(p, P[i].X >= 0 ? "\" on=\"1\"/>" : "\" on=\"0\"/>", 10);
        s.append(line, p + 10);
    }
    s += "\r\n</contour>";
}

// Gathers the contour elements of one glyph; the start tag, which carries
// their bounds, goes in front at the end.
class TTGlyphBuilder {
public:
    void AddContour(const TPoint* P, size_t N)
    {
        points_.insert(points_.end(), P, P + N);
        ends_.push_back(static_cast<uint32_t>(points_.size()));
        // Read anew for every contour, as the settings store stands.
        const int xsp = StageSettingInt("q_xsp");
        const int ysp = StageSettingInt("q_ysp");
        AppendContourXml(body_, P, N, PictureSide(), xsp, ysp, bounds_);
        body_ += "\r\n";
    }

    const TBounds& Bounds() const { return bounds_; }
    bool ContoursMeet() const { return ::ContoursMeet(points_, ends_); }

    // The whole element; a glyph without any point gets the empty form.
    void AppendTo(std::string& s, std::string_view EscapedName) const
    {
        if (!bounds_.Any) {
            AppendEmptyGlyph(s, EscapedName);
            return;
        }
        s += "<TTGlyph name=\"";
        s += EscapedName;
        s += '"';
        AppendIntAttr(s, "xMin", bounds_.XMin);
        AppendIntAttr(s, "yMin", bounds_.YMin);
        AppendIntAttr(s, "xMax", bounds_.XMax);
        AppendIntAttr(s, "yMax", bounds_.YMax);
        s += ">\r\n";
        s += body_;
        s += "<instructions><assembly>\r\n</assembly></instructions>\r\n</TTGlyph>\r\n";
    }

private:
    std::string body_;
    TBounds bounds_;
    std::vector<TPoint> points_;
    std::vector<uint32_t> ends_;
};

// The points of a point list, read as the document's writer reads them.
std::vector<TPoint> PointsOf(const TStrings& Points)
{
    std::vector<TPoint> pts;
    pts.reserve(static_cast<size_t>(Points.Count()));
    for (int i = 0; i < Points.Count(); ++i)
        pts.push_back(PointFieldsOf(Points[i]));
    return pts;
}

// The glyph element of an outline file's contours: each contour thinned on
// the way. The points of a contour set read back from their strings as
// they are, so thinning and writing can share them.
// Meets, when given, tells whether contours of the glyph overlap or touch.
TBounds AppendTTGlyph(std::string& s, const TContourSet& Set, std::string_view EscapedName, std::vector<TPoint>& Kept,
                      bool* Meets = nullptr)
{
    TTGlyphBuilder b;
    for (size_t c = 0; c < Set.Count(); ++c) {
        const TPoint* p = Set.Points.data() + Set.Begin(c);
        Kept.clear();
        ForEachKeptPoint(p, Set.End(c) - Set.Begin(c), [&](size_t i) { Kept.push_back(p[i]); });
        b.AddContour(Kept.data(), Kept.size());
    }
    b.AppendTo(s, EscapedName);
    if (Meets)
        *Meets = b.ContoursMeet();
    return b.Bounds();
}

// What one glyph needs of the files while the document is written.
struct TGlyfScratch {
    TContourSet Set;
    std::vector<TPoint> Kept;
    std::string Name;
    TFirstNames Foreign;   // outlines with lines the tracer does not write
    TFirstNames* Meeting = nullptr;   // glyphs whose contours overlap or touch
};

void AppendGlyfEntry(std::string& s, const TTtfGSgn& g, const std::string& Ext, TGlyfScratch& W)
{
    const std::string outline = SysEnv.AppDir + "pic\\" + g.PicName + Ext;
    W.Name.clear();
    AppendXmlEscaped(W.Name, g.GlyphName);
    // Reading tells whether the file exists, without asking first.
    if (g.Text != "<nil>" && ReadEpsFile(outline, W.Set)) {
        NoteForeignEpsLines(std::string_view(W.Set.FileBytes.data(), W.Set.FileSize), g.PicName + Ext, W.Foreign);
        bool meets = false;
        const TBounds b = AppendTTGlyph(s, W.Set, W.Name, W.Kept, W.Meeting ? &meets : nullptr);
        if (meets)
            W.Meeting->Add(g.GlyphName);
        const std::string file = "\"" + DisplayPath(ProgramFullPath(outline)) + "\"";
        if (b.Outside)
            throw ELimitError("Outline file " + file + " holds the point " + std::to_string(b.OutsideX) + ", " +
                              std::to_string(b.OutsideY) + " of glyph " + g.GlyphName +
                              " (after the outline offsets q_xsp=" + IntToStrTrim(StageSettingInt("q_xsp")) +
                              ", q_ysp=" + IntToStrTrim(StageSettingInt("q_ysp")) +
                              "), outside -32768 to 32767 that a glyph can hold; no TTX document was written.");
        if (b.Contours > kMaxContours)
            throw ELimitError("The glyph " + g.GlyphName + " (outline file " + file + ") has " +
                              std::to_string(b.Contours) + " contours, more than the 32,767 a TrueType glyph can "
                              "hold; no TTX document was written.");
        if (b.Points > kMaxPoints)
            throw ELimitError("The glyph " + g.GlyphName + " (outline file " + file + ") has " +
                              std::to_string(b.Points) + " points, more than the 32,767 that the compiler can put "
                              "in a glyph; no TTX document was written.");
        return;
    }
    AppendEmptyGlyph(s, W.Name);
}

void AppendGlyfEntry(std::string& s, const std::string& Line, const std::string& Ext, TGlyfScratch& W)
{
    AppendGlyfEntry(s, ParseGlyphSign(Line), Ext, W);
}

// The compiler refuses a table with a glyph name twice; say which.
void LogDuplicateGlyphNames(const TStrings& Table, TMemo& Memo)
{
    std::map<std::string, int> seen;
    std::vector<std::string> order;
    for (int i = 0; i < Table.Count(); ++i) {
        const std::string name = ParseGlyphSign(Table[i]).GlyphName;
        if (++seen[name] == 2)
            order.push_back(name);
    }
    // One line for them all: a table may repeat thousands.
    TFirstNames named;
    for (const std::string& name : order)
        named.Add(name + " (" + IntToStrTrim(seen[name]) + " lines)");
    if (named.Count > 0)
        LogToMemo("duplicate glyph names: " + named.Text(), -1, Memo);
}

// The font the pictures were drawn with, at the size they were drawn: the
// built font's units are the pictures' pixels, its em the drawing's pixels
// per em (the picture's side without a font or a drawing size).
struct TSourceFont {
    FontMeasure Font{SourceFontName()};
    int Ppem = Font.PixelsPerEm(StageSettingInt("q_size"));
    int Em = Ppem > 0 && !Trim(GetSysSetting("q_size")).empty() ? Ppem : PictureSide();
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The character of a glyph name "uni" + four hex digits or "u" + five or
// six; 0 for any other name.
char32_t CharOfGlyphName(std::string_view Name)
{
    std::string_view hex;
    if (Name.size() == 7 && Name.starts_with("uni"))
        hex = Name.substr(3);
    else if ((Name.size() == 6 || Name.size() == 7) && Name[0] == 'u')
        hex = Name.substr(1);
    else
        return 0;
    char32_t cp = 0;
    for (char c : hex) {
        const int v = HexValue(c);
        if (v < 0)
            return 0;
        cp = cp * 16 + static_cast<char32_t>(v);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return cp;
}

// The characters that stand for a glyph: its text's, or the character its
// name stands for when the text is empty.
std::vector<char32_t> CharsOf(const TTtfGSgn& G)
{
    std::vector<char32_t> chars;
    if (G.Text.empty()) {
        if (const char32_t cp = CharOfGlyphName(G.GlyphName))
            chars.push_back(cp);
        return chars;
    }
    const std::u16string w = AnsiToWide(G.Text);
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
        chars.push_back(cp);
    }
    return chars;
}

} // namespace

std::vector<TVerticalGlyph> VerticalGlyphsOf(const TStrings& Table, const FontMeasure& Font,
                                             std::vector<std::string>* Scripts)
{
    std::vector<TVerticalGlyph> out;
    VerticalForms forms;
    if (!Font.VerticalSubstitutions(forms))
        return out;
    std::set<std::string> names;
    std::vector<TTtfGSgn> signs;
    for (int i = 0; i < Table.Count(); ++i) {
        signs.push_back(ParseGlyphSign(Table[i]));
        names.insert(signs.back().GlyphName);
    }
    for (const TTtfGSgn& g : signs) {
        std::string native;
        if (g.Text == "<nil>" || !AnsiToUtf8Exact(g.Text, native) || g.GlyphName.empty())
            continue;
        const std::vector<char32_t> chars = CharsOf(g);
        const unsigned base = chars.size() == 1 ? Font.GlyphOf(chars[0]) : 0;
        if (base == 0)
            continue;
        // One glyph for each form; the first named .vert, another by its
        // feature.
        std::vector<TVerticalGlyph> own;
        for (const auto& [feature, map] : forms.ByFeature) {
            const auto it = map.find(base);
            if (it == map.end() || it->second == base)
                continue;
            auto same = std::find_if(own.begin(), own.end(), [&](const TVerticalGlyph& v) { return v.Glyph == it->second; });
            if (same == own.end()) {
                const std::string suffix = own.empty() ? ".vert" : "." + feature;
                own.push_back({g.GlyphName + suffix, g.PicName + suffix, g.GlyphName, g.Text, it->second, {}});
                same = own.end() - 1;
            }
            same->Features.push_back(feature);
        }
        for (TVerticalGlyph& v : own)
            if (names.insert(v.GlyphName).second)
                out.push_back(std::move(v));
    }
    if (Scripts)
        *Scripts = forms.Scripts.empty() ? std::vector<std::string>{"DFLT", "hani"} : forms.Scripts;
    return out;
}

namespace {

// The GSUB table that sets the vertical forms in vertical text, as the
// source font's features vert and vrt2 do: one lookup a feature, under
// the source's scripts.
std::string VerticalGsubXml(const std::vector<TVerticalGlyph>& Forms, std::vector<std::string> Scripts)
{
    std::map<std::string, std::vector<const TVerticalGlyph*>> byFeature;
    for (const TVerticalGlyph& v : Forms)
        for (const std::string& f : v.Features)
            byFeature[f].push_back(&v);
    if (byFeature.empty())
        return std::string();
    std::sort(Scripts.begin(), Scripts.end());
    Scripts.erase(std::unique(Scripts.begin(), Scripts.end()), Scripts.end());
    std::string s = "<GSUB>\r\n<Version value=\"0x00010000\"/>\r\n<ScriptList>\r\n";
    for (size_t i = 0; i < Scripts.size(); ++i) {
        s += "<ScriptRecord index=\"" + std::to_string(i) + "\">\r\n<ScriptTag value=\"";
        AppendXmlEscaped(s, Scripts[i]);
        s += "\"/>\r\n<Script>\r\n<DefaultLangSys>\r\n<ReqFeatureIndex value=\"65535\"/>\r\n";
        for (size_t f = 0; f < byFeature.size(); ++f)
            s += "<FeatureIndex index=\"" + std::to_string(f) + "\" value=\"" + std::to_string(f) + "\"/>\r\n";
        s += "</DefaultLangSys>\r\n</Script>\r\n</ScriptRecord>\r\n";
    }
    s += "</ScriptList>\r\n<FeatureList>\r\n";
    size_t f = 0;
    for (const auto& [feature, forms] : byFeature) {
        s += "<FeatureRecord index=\"" + std::to_string(f) + "\">\r\n<FeatureTag value=\"" + feature +
             "\"/>\r\n<Feature>\r\n<LookupListIndex index=\"0\" value=\"" + std::to_string(f) +
             "\"/>\r\n</Feature>\r\n</FeatureRecord>\r\n";
        ++f;
    }
    s += "</FeatureList>\r\n<LookupList>\r\n";
    f = 0;
    for (const auto& [feature, forms] : byFeature) {
        s += "<Lookup index=\"" + std::to_string(f++) +
             "\">\r\n<LookupType value=\"1\"/>\r\n<LookupFlag value=\"0\"/>\r\n<SingleSubst index=\"0\">\r\n";
        for (const TVerticalGlyph* v : forms) {
            s += "<Substitution in=\"";
            AppendXmlEscaped(s, v->BaseName);
            s += "\" out=\"";
            AppendXmlEscaped(s, v->GlyphName);
            s += "\"/>\r\n";
        }
        s += "</SingleSubst>\r\n</Lookup>\r\n";
    }
    s += "</LookupList>\r\n</GSUB>\r\n";
    return s;
}

// The pen's advance over the characters at the drawing size; false when
// there are none or the font lacks one of them.
bool SourceAdvance(const std::vector<char32_t>& Chars, const TSourceFont& F, long long& Width)
{
    Width = 0;
    if (Chars.empty())
        return false;
    for (char32_t cp : Chars) {
        int px = 0;
        if (!F.Font.AdvancePixels(cp, F.Ppem, px))
            return false;
        Width += px;
    }
    return true;
}

// The source font was found and lacks a character of the glyph's.
bool SourceLacks(const std::vector<char32_t>& Chars, const TSourceFont& F)
{
    int px = 0;
    return F.Font.Found() && std::any_of(Chars.begin(), Chars.end(), [&](char32_t cp) {
               return !F.Font.AdvancePixels(cp, F.Ppem, px);
           });
}

// The advance of a glyph whose picture has no ink: what the source font
// gives its text (or the character its name stands for when the text is
// empty) at the drawing size; the whole em when the font lacks a character
// of it.
int InklessWidth(const TTtfGSgn& G, const TSourceFont& F)
{
    long long width = 0;
    if (!SourceAdvance(CharsOf(G), F, width))
        return F.Em;
    return static_cast<int>(std::min<long long>(width, kCoordMax));
}

// What the hmtx pass finds out about the files of the glyphs.
struct TGlyphFindings {
    // Ink in the picture, but the outline missing or older than it.
    TFirstNames Stale;
    // Text to draw, but neither picture nor outline (and a character the
    // source font has: those are told by the picture stage).
    TFirstNames Missing;
    // Glyphs with a character map entry whose character the source font
    // lacks, or whose text is not GBK: they stay out of the font's
    // character map.
    std::vector<std::string> Unmapped;
    // Of those, the ones whose character the source lacks, and the ones
    // whose text is no GBK (the picture stage draws nothing for it).
    TFirstNames Lacking, NotGbk;
    // Contours that overlap or touch after rounding.
    TFirstNames Meeting;
};

bool OutlineIsStale(const std::string& Pic, const std::string& Outline)
{
    long long picTime = 0, outlineTime = 0;
    if (!FileModifiedNs(Pic, picTime))
        return false;
    return !FileModifiedNs(Outline, outlineTime) || outlineTime < picTime;
}

// One glyph of the document: a line of the glyph table, or a vertical form
// of one (Source then names the form's glyph in the source font).
struct TDocGlyph {
    TTtfGSgn Sign;
    unsigned Source = 0;
};

// A glyph's metrics from the source font: a glyph of one character that
// the source holds, or a vertical form; false for any other.
bool SourceGlyphMetrics(const TDocGlyph& G, const std::vector<char32_t>& Chars, const TSourceFont& F, GlyphPixels& M)
{
    const unsigned glyph = G.Source ? G.Source : Chars.size() == 1 ? F.Font.GlyphOf(Chars[0]) : 0;
    return glyph != 0 && F.Font.GlyphMetrics(glyph, F.Ppem, M);
}

// The vmtx and hmtx lines, from one read of each picture; Found, when
// given, gathers what the files of the glyphs lack.
//
// A glyph whose one character the source font holds advances as the
// source advances it, across and down; its outline keeps where the picture
// has it, the pen's origin at q_x0 landing at q_x0 + q_xsp. Other glyphs
// with ink are as wide as their ink reaches in the font (q_xsp counted),
// or the whole em from uni4E00 on and where the source sets the text a
// whole em wide. The document's tsb of a glyph with ink is how far the
// source's vertical origin stands above the picture's top (the picture's side +
// q_ysp), which the compiler turns into the bearing of the traced outline.
void MetricsLines(const std::vector<TDocGlyph>& Glyphs, const TSourceFont& Font, TGlyphFindings* Found,
                  std::string* Vmtx, std::string* Hmtx)
{
    const int xsp = StageSettingInt("q_xsp");
    const int picTop = PictureSide() + StageSettingInt("q_ysp");
    // Without the source's own vertical origins a glyph hangs from the em
    // top, the source's typographic ascender (the em's top without a font).
    LineMetrics lines;
    const int emTop = Font.Font.LinePixels(Font.Ppem, lines) ? lines.TypoAscender : Font.Em + StageSettingInt("q_ysp");
    for (const TDocGlyph& d : Glyphs) {
        const TTtfGSgn& g = d.Sign;
        int width = Font.Em, lsb = 0, height = Font.Em, tsb = 0;
        const std::string pic = SysEnv.AppDir + "pic\\" + g.PicName + ".bmp";
        const std::string outline = SysEnv.AppDir + "pic\\" + g.PicName + ".eps";
        std::string native;
        const bool gbk = g.Text == "<nil>" || AnsiToUtf8Exact(g.Text, native);
        const std::vector<char32_t> chars = g.Text != "<nil>" && gbk ? CharsOf(g) : std::vector<char32_t>();
        const bool lacks = !d.Source && SourceLacks(chars, Font);
        if (Found && (lacks || !gbk) && CharOfGlyphName(g.GlyphName))
            Found->Unmapped.push_back(g.GlyphName);
        if (Found && lacks && CharOfGlyphName(g.GlyphName))
            Found->Lacking.Add(g.GlyphName);
        if (Found && !gbk)
            Found->NotGbk.Add(g.GlyphName);
        GlyphPixels source;
        const bool fromSource = g.Text != "<nil>" && gbk && SourceGlyphMetrics(d, chars, Font, source);
        if (fromSource)
            width = source.Advance;
        if (fromSource && source.Vertical)
            height = source.AdvanceHeight;
        if (g.Text != "<nil>" && FileExists(ProgramFullPath(pic))) {
            int left = 0, top = 0, w = 0, h = 0;
            // A blank picture's box is that of one pixel at the corner: the
            // measure's own answer tells the two apart.
            if (!GetPictureInkBox(pic, left, top, w, h)) {
                if (!fromSource)
                    width = InklessWidth(g, Font);
            } else {
                long long advance = 0;
                lsb = left + xsp;
                if (!fromSource && SortsBefore(g.GlyphName, "uni4E00") &&
                    !(SourceAdvance(chars, Font, advance) && advance == Font.Ppem))
                    width = std::max(0, left + w + xsp);
                tsb = (fromSource && source.Vertical ? source.VerticalOrigin : emTop) - picTop;
                if (Found && OutlineIsStale(ProgramFullPath(pic), ProgramFullPath(outline)))
                    Found->Stale.Add(g.GlyphName);
            }
        } else if (Found && g.Text != "<nil>" && gbk && !lacks && !FileExists(ProgramFullPath(outline))) {
            Found->Missing.Add(g.GlyphName);
        }
        if (width > kMaxAdvance || lsb > kCoordMax || lsb < kCoordMin || height > kMaxAdvance)
            throw ELimitError("The glyph " + g.GlyphName + " would be " + IntToStrTrim(width) +
                              " wide with the left side bearing " + IntToStrTrim(lsb) + " (its picture \"" +
                              DisplayPath(ProgramFullPath(pic)) + "\"), beyond the 65,535 and 32,767 that a "
                              "TrueType font can hold; no TTX document was written.");
        if (Hmtx) {
            *Hmtx += "<mtx";
            AppendNameAttr(*Hmtx, g.GlyphName);
            AppendIntAttr(*Hmtx, "width", width);
            AppendIntAttr(*Hmtx, "lsb", lsb);
            *Hmtx += "/>\r\n";
        }
        if (Vmtx) {
            *Vmtx += "<mtx";
            AppendNameAttr(*Vmtx, g.GlyphName);
            AppendIntAttr(*Vmtx, "height", height);
            AppendIntAttr(*Vmtx, "tsb", tsb);
            *Vmtx += "/>\r\n";
        }
    }
}

// The line metric keys for the compiler, with what each stands for in the
// font and the values its field can hold.
struct TLineKey {
    const char* Key;
    const char* What;
    long long Min, Max;
};
constexpr TLineKey kLineKeys[] = {
    {"q_hasc", "hhea ascender", -32768, 32767},    {"q_hdsc", "hhea descender", -32768, 32767},
    {"q_hgap", "hhea line gap", -32768, 32767},    {"q_tasc", "OS/2 typographic ascender", -32768, 32767},
    {"q_tdsc", "OS/2 typographic descender", -32768, 32767},
    {"q_tgap", "OS/2 typographic line gap", -32768, 32767},
    {"q_wasc", "OS/2 Windows ascent", 0, 65535},   {"q_wdsc", "OS/2 Windows descent", 0, 65535},
};

std::string RangeText(const TLineKey& K)
{
    return K.Min < 0 ? "-32,768 to 32,767" : "0 to 65,535";
}

// A stored value as the compiler reads it: an integer, or nothing.
bool StoredInteger(const std::string& Value, long long& V)
{
    const char* b = Value.data();
    const char* e = b + Value.size();
    if (b != e && *b == '+')
        ++b;
    if (b == e || (*b == '-' && b + 1 == e))
        return false;
    const auto r = std::from_chars(b, e, V);
    if (r.ptr != e)
        return false;
    if (r.ec == std::errc::result_out_of_range)
        V = *b == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
}

// The source font's line metrics at the drawing size, for the compiler,
// which gives them to the built font, with whether the source has its
// renderers take the typographic ones (q_tuse). Left as they are without
// the font. Values the font's fields cannot hold are refused, measured or
// left from before, and nothing is stored.
void StoreLineMetrics(const TSourceFont& F)
{
    LineMetrics m;
    if (!F.Font.LinePixels(F.Ppem, m)) {
        for (const TLineKey& k : kLineKeys) {
            long long v = 0;
            if (StoredInteger(GetSysSetting(k.Key), v) && (v < k.Min || v > k.Max))
                throw ELimitError("The settings file \"" + DisplayPath(AppFullPath(SysEnv.IniFile)) + "\", " +
                                  k.Key + "=" + GetSysSetting(k.Key) + ": the " + k.What + " can only be " +
                                  RangeText(k) + "; no TTX document was written.");
        }
        return;
    }
    const int values[] = {m.HheaAscender, m.HheaDescender, m.HheaLineGap, m.TypoAscender,
                          m.TypoDescender, m.TypoLineGap,  m.WinAscent,   m.WinDescent};
    for (size_t i = 0; i < std::size(kLineKeys); ++i)
        if (values[i] < kLineKeys[i].Min || values[i] > kLineKeys[i].Max)
            throw ELimitError("The source font's " + std::string(kLineKeys[i].What) + " at the drawing size (q_size=" +
                              GetSysSetting("q_size") + ", " + IntToStrTrim(F.Ppem) + " pixels per em) is " +
                              IntToStrTrim(values[i]) + " pixels, beyond the " + RangeText(kLineKeys[i]) + " that " +
                              kLineKeys[i].Key + " can give the font; no TTX document was written.");
    for (size_t i = 0; i < std::size(kLineKeys); ++i)
        SetSysSetting(kLineKeys[i].Key, IntToStrTrim(values[i]));
    SetSysSetting("q_tuse", m.UseTypoMetrics ? "1" : "0");
}

// The value of <Field value="..."/> inside the template's <Table> element:
// where its digits begin and end; false when the template has none.
bool FindTemplateValue(const std::string& Filled, const char* Table, const char* Field, size_t& Begin, size_t& End)
{
    const size_t open = Filled.find("<" + std::string(Table) + ">");
    const size_t close = Filled.find("</" + std::string(Table) + ">", open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    const std::string tag = "<" + std::string(Field) + " value=\"";
    const size_t at = Filled.find(tag, open);
    if (at == std::string::npos || at > close)
        return false;
    Begin = at + tag.size();
    End = Filled.find('"', Begin);
    return End != std::string::npos && End < close;
}

// The template's font-wide measures, in its own units per em.
constexpr std::pair<const char*, const char*> kEmMeasures[] = {
    {"vhea", "ascent"},
    {"vhea", "descent"},
    {"vhea", "lineGap"},
    {"vhea", "advanceHeightMax"},
    {"hhea", "ascent"},
    {"hhea", "descent"},
    {"hhea", "lineGap"},
    {"OS_2", "ySubscriptXSize"},
    {"OS_2", "ySubscriptYSize"},
    {"OS_2", "ySubscriptXOffset"},
    {"OS_2", "ySubscriptYOffset"},
    {"OS_2", "ySuperscriptXSize"},
    {"OS_2", "ySuperscriptYSize"},
    {"OS_2", "ySuperscriptXOffset"},
    {"OS_2", "ySuperscriptYOffset"},
    {"OS_2", "yStrikeoutSize"},
    {"OS_2", "yStrikeoutPosition"},
    {"OS_2", "sTypoAscender"},
    {"OS_2", "sTypoDescender"},
    {"OS_2", "sTypoLineGap"},
    {"OS_2", "usWinAscent"},
    {"OS_2", "usWinDescent"},
    {"OS_2", "sxHeight"},
    {"OS_2", "sCapHeight"},
    {"post", "underlinePosition"},
    {"post", "underlineThickness"},
};

// The head table's em in the filled template becomes the drawing's, and
// the template's font-wide measures are scaled from its em to that one,
// rounded half away from zero. A template without an em is left as it is.
void SetUnitsPerEm(std::string& Filled, int Em)
{
    size_t b = 0, e = 0;
    if (!FindTemplateValue(Filled, "head", "unitsPerEm", b, e))
        return;
    long long from = 0;
    const auto r = std::from_chars(Filled.data() + b, Filled.data() + e, from);
    Filled.replace(b, e - b, std::to_string(Em));
    if (r.ptr != Filled.data() + e || r.ec != std::errc() || from <= 0 || from > 16384 || from == Em)
        return;
    for (const auto& [table, field] : kEmMeasures) {
        long long v = 0;
        if (!FindTemplateValue(Filled, table, field, b, e))
            continue;
        const auto got = std::from_chars(Filled.data() + b, Filled.data() + e, v);
        if (got.ptr != Filled.data() + e || got.ec != std::errc() || v < -32768 || v > 65535)
            continue;
        Filled.replace(b, e - b, std::to_string(ScaleRounded(v, Em, static_cast<int>(from))));
    }
}

// What else the source font says about itself, for the compiler: its
// OS/2 weight and width classes and style bits (q_wght, q_wdth, q_fsel),
// and its vertical header at the drawing size (q_vasc, q_vdsc, q_vgap);
// each emptied for a source without that table, so that the template's
// stands. Left as they are without the font.
void StoreFontFacts(const TSourceFont& F)
{
    if (!F.Font.Found())
        return;
    // A source without an OS/2 table leaves the template's.
    FontStyle style;
    const bool styled = F.Font.Style(style);
    SetSysSetting("q_wght", styled ? IntToStrTrim(style.WeightClass) : std::string());
    SetSysSetting("q_wdth", styled ? IntToStrTrim(style.WidthClass) : std::string());
    SetSysSetting("q_fsel", styled ? IntToStrTrim(style.Selection) : std::string());
    VerticalLineMetrics v;
    const bool vertical = F.Font.VerticalLinePixels(F.Ppem, v);
    const int values[] = {v.Ascent, v.Descent, v.LineGap};
    const char* const keys[] = {"q_vasc", "q_vdsc", "q_vgap"};
    const char* const what[] = {"ascent", "descent", "line gap"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (vertical && (values[i] < kCoordMin || values[i] > kCoordMax))
            throw ELimitError("The source font's vertical " + std::string(what[i]) + " at the drawing size (q_size=" +
                              GetSysSetting("q_size") + ", " + IntToStrTrim(F.Ppem) + " pixels per em) is " +
                              IntToStrTrim(values[i]) + " pixels, beyond the -32,768 to 32,767 that " + keys[i] +
                              " can give the font; no TTX document was written.");
    }
    for (size_t i = 0; i < std::size(keys); ++i)
        SetSysSetting(keys[i], vertical ? IntToStrTrim(values[i]) : std::string());
}

// A missing or empty input would make a document without glyphs or
// without the font's tables: refused before anything is written.
void RequireLines(const TStrings& List, const std::string& FileName, const char* What)
{
    if (List.Count() == 0)
        throw EFOpenError(std::string("The ") + What + " \"" + DisplayPath(FileName) +
                          "\" is missing or holds no line; no TTX document was written.");
}

// A line for a message, its control bytes shown as \xNN.
std::string LineForMessage(const std::string& Line)
{
    std::string r;
    for (char c : Line)
        r += ByteForMessage(c);
    return QuoteForMessage(r);
}

// A byte that XML forbids in the template would end the document's
// well-formedness, and dropping it could change a table: refused.
void RequireXmlTemplate(const TStrings& Template, const std::string& FileName)
{
    for (int i = 0; i < Template.Count(); ++i) {
        const size_t at = FindXmlForbiddenByte(Template[i]);
        if (at == std::string::npos)
            continue;
        throw EInOutError("The table template \"" + DisplayPath(FileName) + "\" holds the control byte " +
                          ByteForMessage(Template[i][at]) + " in the line " + LineForMessage(Template[i]) +
                          "; no TTX document was written.");
    }
}

bool IsNameByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// An entity reference that needs no declaration: the five of XML and
// character references.
bool IsKnownReference(std::string_view Ref)
{
    if (Ref == "amp" || Ref == "lt" || Ref == "gt" || Ref == "quot" || Ref == "apos")
        return true;
    if (Ref.size() < 2 || Ref[0] != '#')
        return false;
    const bool hex = Ref[1] == 'x';
    const std::string_view digits = Ref.substr(hex ? 2 : 1);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    });
}

// Just past a naming placeholder "<q_...>" (any case) at At, or npos.
size_t PlaceholderEnd(const std::string& Text, size_t At)
{
    if (Text.size() < At + 4 || Text[At] != '<' || (Text[At + 1] != 'q' && Text[At + 1] != 'Q') || Text[At + 2] != '_')
        return std::string::npos;
    size_t n = At + 3;
    while (n < Text.size() && IsNameByte(Text[n]))
        ++n;
    return n > At + 3 && n < Text.size() && Text[n] == '>' ? n + 1 : std::string::npos;
}

// The template goes inside <ttFont> as it stands: a declaration (DOCTYPE,
// ENTITY), a processing instruction or XML declaration, an entity that
// nothing declares, or elements that do not close in order would leave the
// document no XML. Refused naming the line; naming placeholders are text.
void RequireTemplateMarkup(const TStrings& Template, const std::string& FileName)
{
    std::string text;
    std::vector<size_t> starts;
    for (int i = 0; i < Template.Count(); ++i) {
        starts.push_back(text.size());
        text += Template[i];
        text += '\n';
    }
    auto refuse = [&](size_t At, const std::string& What) {
        const int line = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), At) - starts.begin()) - 1;
        throw EInOutError("The table template \"" + DisplayPath(FileName) + "\" holds " + What + " in the line " +
                          LineForMessage(Template[line]) + ", which cannot stand inside <ttFont>; no TTX document "
                          "was written.");
    };
    auto checkReference = [&](size_t At) {
        const size_t semi = text.find(';', At);
        const size_t end = std::min(semi, text.find_first_of(" \t\n<>\"'&", At + 1));
        if (semi == std::string::npos || end != semi || !IsKnownReference(std::string_view(text).substr(At + 1, semi - At - 1)))
            refuse(At, "an \"&\" that is no reference XML knows without a declaration");
    };
    struct TOpen {
        std::string Name;
        size_t At;
    };
    std::vector<TOpen> open;
    size_t p = 0;
    while ((p = text.find_first_of("<&", p)) != std::string::npos) {
        if (text[p] == '&') {
            checkReference(p);
            ++p;
            continue;
        }
        if (text.compare(p, 4, "<!--") == 0) {
            const size_t end = text.find("-->", p + 4);
            if (end == std::string::npos)
                refuse(p, "a comment that does not end");
            p = end + 3;
            continue;
        }
        if (text.compare(p, 2, "<!") == 0)
            refuse(p, "a declaration (<!...)");
        if (text.compare(p, 2, "<?") == 0)
            refuse(p, "a processing instruction or XML declaration (<?...)");
        if (const size_t end = PlaceholderEnd(text, p); end != std::string::npos) {
            p = end;
            continue;
        }
        const bool closing = p + 1 < text.size() && text[p + 1] == '/';
        size_t n = p + (closing ? 2 : 1);
        while (n < text.size() && IsNameByte(text[n]))
            ++n;
        const std::string name = text.substr(p + (closing ? 2 : 1), n - p - (closing ? 2 : 1));
        if (name.empty())
            refuse(p, "a \"<\" that starts no element");
        // The tag's end, past quoted attribute values.
        char quote = 0;
        size_t e = n;
        for (; e < text.size(); ++e) {
            const char c = text[e];
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == '<' && PlaceholderEnd(text, e) != std::string::npos)
                    e = PlaceholderEnd(text, e) - 1;
                else if (c == '<')
                    refuse(e, "a \"<\" inside an attribute value");
                else if (c == '&')
                    checkReference(e);
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>' || c == '<') {
                break;
            }
        }
        if (e == text.size() || text[e] != '>')
            refuse(p, "the tag <" + name + " that does not end");
        if (closing) {
            if (open.empty() || open.back().Name != name)
                refuse(p, "the end tag </" + name + "> without its start tag");
            open.pop_back();
        } else if (text[e - 1] != '/') {
            open.push_back({name, p});
        }
        p = e + 1;
    }
    if (!open.empty())
        refuse(open.back().At, "the element <" + open.back().Name + "> that is never closed");
}

// Every line of the glyph table must split: an index that the integer
// conversion rejects ends the press naming the table and the line. A glyph
// name goes into the document as an attribute and into the font's glyph
// names: one with a control byte is refused, each such table line logged
// (the first few), and the press ends naming the table.
void RequireGlyphLines(const TStrings& Table, const std::string& FileName, TMemo& Memo)
{
    constexpr int kLogged = 10;
    int bad = 0;
    for (int i = 0; i < Table.Count(); ++i) {
        std::string name;
        try {
            name = ParseGlyphSign(Table[i]).GlyphName;
        } catch (const EConvertError& e) {
            throw EConvertError("The glyph table \"" + DisplayPath(FileName) + "\", line " + LineForMessage(Table[i]) +
                                ": " + e.Message() + "; no TTX document was written.");
        }
        const size_t at = FindControlByte(name);
        if (at == std::string::npos)
            continue;
        if (++bad <= kLogged)
            LogToMemo("glyph name with the control byte " + ByteForMessage(name[at]) + " refused, table line " +
                          LineForMessage(Table[i]),
                      -1, Memo);
    }
    if (bad == 0)
        return;
    if (bad > kLogged)
        LogToMemo(IntToStrTrim(bad - kLogged) + " more glyph names with control bytes", -1, Memo);
    throw EConvertError("The glyph table \"" + DisplayPath(FileName) + "\" holds " + IntToStrTrim(bad) +
                        " glyph name(s) with control bytes; no TTX document was written.");
}

void LogFindings(const TGlyphFindings& F, TMemo& Memo)
{
    const struct {
        const TFirstNames& Names;
        const char* What;
        const char* Advice;
    } lines[] = {
        {F.Stale, "glyphs with ink whose outline is missing or older than the picture: ",
         "; the font would carry them as they are (the old outline, or none): run the tracer (bmp->eps) again"},
        {F.Missing, "glyphs with text to draw but neither picture nor outline: ",
         "; the font would carry them empty: draw the pictures and run the tracer (bmp->eps) again"},
        {F.Meeting, "glyphs whose contours overlap or touch: ", ""},
        {F.NotGbk, "glyphs whose text is not GBK, left out of the font's character map: ",
         "; the picture stage cannot draw them: give them a GBK text in the glyph table (tool\\kq2012gdat.dat)"},
        {F.Lacking, "glyphs whose character the source font lacks, left out of the font's character map: ", ""},
    };
    for (const auto& l : lines)
        if (l.Names.Count)
            LogToMemo(l.What + l.Names.Text() + l.Advice, -1, Memo);
}

// Beside the document, the names of the glyphs that the compiler leaves out
// of the character map, one a line.
std::string UnmappedFileName(const std::string& TtxName)
{
    const size_t slash = TtxName.find_last_of("\\/");
    const size_t dot = TtxName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? TtxName.substr(0, dot) : TtxName) + ".nomap";
}

} // namespace

std::string ContourToXml(const TStrings& Points)
{
    const int xsp = StageSettingInt("q_xsp");
    const int ysp = StageSettingInt("q_ysp");
    const std::vector<TPoint> pts = PointsOf(Points);
    std::string s;
    TBounds unused;
    AppendContourXml(s, pts.data(), pts.size(), PictureSide(), xsp, ysp, unused);
    return s;
}

std::string ContoursToTTGlyph(const TStrings& Contours)
{
    TTGlyphBuilder b;
    TStringList points;
    for (int c = 0; c < Contours.Count(); ++c) {
        points.Clear();
        ForEachPointText(Contours[c], [&](std::string_view t) { points.Add(std::string(t)); });
        SimplifyPointList(points);
        const std::vector<TPoint> pts = PointsOf(points);
        b.AddContour(pts.data(), pts.size());
    }
    std::string s;
    b.AppendTo(s, kGlyphNamePlaceholder);
    return s;
}

std::string EpsToTTGlyph(const std::string& EpsFile, const std::string& GlyphName)
{
    // The file's lines through ParseEpsPath and ContoursToTTGlyph, read
    // once and without a string per line or point.
    TContourSet set;
    ReadEpsFile(EpsFile, set);
    std::vector<TPoint> kept;
    std::string s;
    AppendTTGlyph(s, set, XmlSpecialsEscaped(GlyphName), kept);
    return s;
}

std::string GlyfEntry(const std::string& Line, const std::string& Ext)
{
    TGlyfScratch w;
    std::string s;
    AppendGlyfEntry(s, Line, Ext, w);
    return s;
}

namespace {

std::vector<TDocGlyph> DocGlyphsOf(const TStrings& Table, const std::vector<TVerticalGlyph>& Forms)
{
    std::vector<TDocGlyph> glyphs;
    for (int i = 0; i < Table.Count(); ++i)
        glyphs.push_back({ParseGlyphSign(Table[i]), 0});
    for (const TVerticalGlyph& v : Forms) {
        TDocGlyph d;
        d.Sign.GlyphName = v.GlyphName;
        d.Sign.PicName = v.PicName;
        d.Sign.Text = v.Text;
        d.Source = v.Glyph;
        glyphs.push_back(std::move(d));
    }
    return glyphs;
}

} // namespace

std::string BuildGlyphTableLines(int Mode, const TStrings& Table)
{
    if (Mode == 20 || Mode == 30) {
        const TSourceFont font;
        std::string lines;
        MetricsLines(DocGlyphsOf(Table, {}), font, nullptr, Mode == 20 ? &lines : nullptr,
                     Mode == 30 ? &lines : nullptr);
        return lines;
    }
    std::string s;
    for (int i = 0; i < Table.Count(); ++i) {
        const TTtfGSgn g = ParseGlyphSign(Table[i]);
        if (Mode == 10) {
            s += "<GlyphID";
            AppendIntAttr(s, "id", g.Index);
            AppendNameAttr(s, g.GlyphName);
            s += "/>\r\n";
        }
    }
    return s;
}

void WriteTtx(const std::string& TtxName, TMemo& Memo)
{
    LogToMemo("init data...", -1, Memo);
    TStringList table;
    TStringList tmpl;
    const std::string tableName = SysEnv.AppDir + "tool\\kq2012gdat.dat";
    const std::string tmplName = SysEnv.AppDir + "tool\\kq2012gtbl.dat";
    TFirstNames notGlyphs;
    ReadGlyphTable(tableName, table, notGlyphs, "no TTX document was written.");
    LoadListFile(tmplName, tmpl, 1);
    RequireLines(table, ProgramFullPath(tableName), "glyph table");
    RequireLines(tmpl, ProgramFullPath(tmplName), "table template");
    if (table.Count() > kMaxGlyphs)
        throw ELimitError("The glyph table \"" + DisplayPath(ProgramFullPath(tableName)) + "\" holds " +
                          IntToStrTrim(table.Count()) + " glyphs, more than the 65,535 a TrueType font can hold; "
                          "no TTX document was written.");
    RequireXmlTemplate(tmpl, ProgramFullPath(tmplName));
    RequireTemplateMarkup(tmpl, ProgramFullPath(tmplName));
    RequireGlyphLines(table, ProgramFullPath(tableName), Memo);
    LogDuplicateGlyphNames(table, Memo);
    LogNotGlyphLines(notGlyphs, Memo);
    std::string filled = FillNamePlaceholders(tmpl);

    // The source font found once for the whole document.
    const TSourceFont font;
    SetUnitsPerEm(filled, font.Em);
    StoreLineMetrics(font);
    StoreFontFacts(font);
    TGlyphFindings found;
    std::vector<std::string> scripts;
    const std::vector<TVerticalGlyph> forms = VerticalGlyphsOf(table, font.Font, &scripts);
    const std::vector<TDocGlyph> glyphs = DocGlyphsOf(table, forms);
    std::string vmtx, hmtx;
    std::string formOrder;
    for (size_t i = 0; i < forms.size(); ++i) {
        formOrder += "<GlyphID";
        AppendIntAttr(formOrder, "id", table.Count() + static_cast<int>(i));
        AppendNameAttr(formOrder, forms[i].GlyphName);
        formOrder += "/>\r\n";
    }
    const std::string gsub = VerticalGsubXml(forms, scripts);

    // The document is written under a name of its own and takes the real
    // name only when whole: a failed run leaves the previous one as it was.
    std::string temp, mapTemp;
    const std::string mapName = UnmappedFileName(TtxName);
    try {
        MetricsLines(glyphs, font, &found, &vmtx, &hmtx);
        temp = CreateTempFileBeside(AppFullPath(TtxName));
        SaveTextFile(temp, kXmlHeader + filled + "\r\n\r\n" + (gsub.empty() ? "" : gsub + "\r\n"));
        AppendTextFile(temp, "<GlyphOrder>\r\n" + BuildGlyphTableLines(10, table) + formOrder +
                                 "\r\n</GlyphOrder>\r\n\r\n");
        AppendTextFile(temp, "<vmtx>\r\n" + vmtx + "\r\n</vmtx>\r\n\r\n");
        AppendTextFile(temp, "<hmtx>\r\n" + hmtx + "\r\n</hmtx>\r\n\r\n");

        // The outlines go out at every 100th glyph, never whole.
        TGlyfScratch scratch;
        scratch.Meeting = &found.Meeting;
        std::string buffer = "<glyf>";
        std::string g;
        int counter = 0;
        for (int i = 0; i < table.Count(); ++i) {
            ++counter;
            if (counter < 100) {
                buffer += "\r\n";
                AppendGlyfEntry(buffer, table[i], ".eps", scratch);
                buffer += "\r\n";
            } else {
                g.clear();
                AppendGlyfEntry(g, table[i], ".eps", scratch);
                LogToMemo(table[i], -1, Memo);
                AppendTextFile(temp, buffer);
                counter = 0;
                buffer.swap(g);
            }
        }
        for (const TDocGlyph& d : glyphs) {
            if (!d.Source)
                continue;
            buffer += "\r\n";
            AppendGlyfEntry(buffer, d.Sign, ".eps", scratch);
            buffer += "\r\n";
        }
        buffer += "\r\n</glyf>\r\n</ttFont>";
        AppendTextFile(temp, buffer);
        LogForeignEpsFiles(scratch.Foreign, Memo);

        // The list of unmapped glyphs goes first, so that the document
        // never stands beside an older list.
        std::string unmapped;
        for (const std::string& n : found.Unmapped)
            unmapped += (unmapped.empty() ? "" : "\r\n") + n;
        mapTemp = CreateTempFileBeside(AppFullPath(mapName));
        SaveTextFile(mapTemp, unmapped);
        errno = 0;
        if (!RenameFileWin(AppFullPath(mapTemp), AppFullPath(mapName)))
            throw EInOutError(FileErrorText("Cannot rename \"" + DisplayPath(AppFullPath(mapTemp)) + "\" to",
                                            AppFullPath(mapName), errno ? errno : ENOENT));
        mapTemp.clear();
        errno = 0;
        if (!RenameFileWin(AppFullPath(temp), AppFullPath(TtxName)))
            throw EInOutError(FileErrorText("Cannot rename \"" + DisplayPath(AppFullPath(temp)) + "\" to",
                                            AppFullPath(TtxName), errno ? errno : ENOENT));
    } catch (const ELimitError&) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        throw;
    } catch (const Exception& e) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        if (!mapTemp.empty())
            DeleteFileWin(AppFullPath(mapTemp));
        throw EInOutError("The TTX document \"" + DisplayPath(AppFullPath(TtxName)) + "\" was not written. " +
                          e.Message());
    } catch (...) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        if (!mapTemp.empty())
            DeleteFileWin(AppFullPath(mapTemp));
        throw;
    }

    LogFindings(found, Memo);
    LogToMemo("\r\nwrite data...\r\n" + TtxName, -1, Memo);
}
