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
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/ContourOverlap.h"
#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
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
void AppendContourXml(std::string& s, const TPoint* P, size_t N, int Xsp, int Ysp, TBounds& B)
{
    s += "<contour>";
    ++B.Contours;
    B.Points += static_cast<long long>(N);
    // Each point line made in a small buffer and added at once.
    char line[64];
    for (size_t k = 0; k < N; ++k) {
        const size_t i = k == 0 ? 0 : N - k;
        const int x = Add32(Xsp, Abs32(P[i].X));
        const int y = Add32(Add32(256, Neg32(P[i].Y)), Ysp);
        B.Add(x, y);
        const long long ax = P[i].X < 0 ? -static_cast<long long>(P[i].X) : P[i].X;
        B.Check(Xsp + ax, 256LL - P[i].Y + Ysp);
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
        AppendContourXml(body_, P, N, xsp, ysp, bounds_);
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
    TFirstNames* Meeting = nullptr;   // glyphs whose contours overlap or touch
};

void AppendGlyfEntry(std::string& s, const std::string& Line, const std::string& Ext, TGlyfScratch& W)
{
    const TTtfGSgn g = ParseGlyphSign(Line);
    const std::string outline = SysEnv.AppDir + "pic\\" + g.PicName + Ext;
    W.Name.clear();
    AppendXmlEscaped(W.Name, g.GlyphName);
    // Reading tells whether the file exists, without asking first.
    if (g.Text != "<nil>" && ReadEpsFile(outline, W.Set)) {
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
    for (const std::string& name : order)
        LogToMemo("duplicate glyph name: " + name + " (" + IntToStrTrim(seen[name]) + " lines)", -1, Memo);
}

// The font the pictures were drawn with, at the size they were drawn: the
// built font's units are the pictures' pixels.
struct TSourceFont {
    FontMeasure Font{U8("宋体")};
    int Ppem = Font.PixelsPerEm(StageSettingInt("q_size"));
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
// empty) at the drawing size; 256 when the font lacks a character of it.
int InklessWidth(const TTtfGSgn& G, const TSourceFont& F)
{
    long long width = 0;
    if (!SourceAdvance(CharsOf(G), F, width))
        return 256;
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
    // lacks: they stay out of the font's character map.
    std::vector<std::string> Unmapped;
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

// The hmtx lines; Found, when given, gathers what the files of the glyphs
// lack.
std::string HmtxLines(const TStrings& Table, const TSourceFont& Font, TGlyphFindings* Found)
{
    std::string s;
    for (int i = 0; i < Table.Count(); ++i) {
        const TTtfGSgn g = ParseGlyphSign(Table[i]);
        int width = 256, lsb = 0;
        const std::string pic = SysEnv.AppDir + "pic\\" + g.PicName + ".bmp";
        const std::string outline = SysEnv.AppDir + "pic\\" + g.PicName + ".eps";
        const std::vector<char32_t> chars = g.Text != "<nil>" ? CharsOf(g) : std::vector<char32_t>();
        const bool lacks = SourceLacks(chars, Font);
        if (Found && lacks && CharOfGlyphName(g.GlyphName))
            Found->Unmapped.push_back(g.GlyphName);
        if (g.Text != "<nil>" && FileExists(ProgramFullPath(pic))) {
            int left = 0, top = 0, w = 0, h = 0;
            GetPictureInkBox(pic, left, top, w, h);
            if (left == 0 && top == 0 && w == 1 && h == 1) {
                width = InklessWidth(g, Font);
            } else {
                // Proportional below the ideographs, full width from them
                // on and for what the source font sets a whole em wide.
                long long advance = 0;
                if (SortsBefore(g.GlyphName, "uni4E00") &&
                    !(SourceAdvance(chars, Font, advance) && advance == Font.Ppem))
                    width = left + w;
                lsb = left;
                if (Found && OutlineIsStale(ProgramFullPath(pic), ProgramFullPath(outline)))
                    Found->Stale.Add(g.GlyphName);
            }
        } else if (Found && g.Text != "<nil>" && !lacks && !FileExists(ProgramFullPath(outline))) {
            Found->Missing.Add(g.GlyphName);
        }
        if (width > kMaxAdvance || lsb > kCoordMax)
            throw ELimitError("The glyph " + g.GlyphName + " would be " + IntToStrTrim(width) +
                              " wide with the left side bearing " + IntToStrTrim(lsb) + " (its picture \"" +
                              DisplayPath(ProgramFullPath(pic)) + "\"), beyond the 65,535 and 32,767 that a "
                              "TrueType font can hold; no TTX document was written.");
        s += "<mtx";
        AppendNameAttr(s, g.GlyphName);
        AppendIntAttr(s, "width", width);
        AppendIntAttr(s, "lsb", lsb);
        s += "/>\r\n";
    }
    return s;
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
    if (F.Stale.Count)
        LogToMemo("glyphs with ink whose outline is missing or older than the picture: " + F.Stale.Text() +
                      "; the font would carry them as they are (the old outline, or none): run the tracer "
                      "(bmp->eps) again",
                  -1, Memo);
    if (F.Missing.Count)
        LogToMemo("glyphs with text to draw but neither picture nor outline: " + F.Missing.Text() +
                      "; the font would carry them empty: draw the pictures and run the tracer (bmp->eps) again",
                  -1, Memo);
    if (F.Meeting.Count)
        LogToMemo("glyphs whose contours overlap or touch: " + F.Meeting.Text(), -1, Memo);
    if (!F.Unmapped.empty()) {
        TFirstNames u;
        for (const std::string& n : F.Unmapped)
            u.Add(n);
        LogToMemo("glyphs whose character the source font lacks, left out of the font's character map: " +
                      u.Text(),
                  -1, Memo);
    }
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
    AppendContourXml(s, pts.data(), pts.size(), xsp, ysp, unused);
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

std::string BuildGlyphTableLines(int Mode, const TStrings& Table)
{
    if (Mode == 30) {
        const TSourceFont font;
        return HmtxLines(Table, font, nullptr);
    }
    std::string s;
    for (int i = 0; i < Table.Count(); ++i) {
        const TTtfGSgn g = ParseGlyphSign(Table[i]);
        if (Mode == 10) {
            s += "<GlyphID";
            AppendIntAttr(s, "id", g.Index);
            AppendNameAttr(s, g.GlyphName);
            s += "/>";
        } else if (Mode == 20) {
            s += "<mtx";
            AppendNameAttr(s, g.GlyphName);
            s += " height=\"256\" tsb=\"0\"/>";
        } else {
            continue;
        }
        s += "\r\n";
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
    LoadListFile(tableName, table, 1);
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
    const std::string filled = FillNamePlaceholders(tmpl);

    // The source font found once for the whole document.
    const TSourceFont font;
    StoreLineMetrics(font);
    TGlyphFindings found;

    // The document is written under a name of its own and takes the real
    // name only when whole: a failed run leaves the previous one as it was.
    std::string temp, mapTemp;
    const std::string mapName = UnmappedFileName(TtxName);
    try {
        temp = CreateTempFileBeside(AppFullPath(TtxName));
        SaveTextFile(temp, kXmlHeader + filled + "\r\n\r\n");
        AppendTextFile(temp, "<GlyphOrder>\r\n" + BuildGlyphTableLines(10, table) + "\r\n</GlyphOrder>\r\n\r\n");
        AppendTextFile(temp, "<vmtx>\r\n" + BuildGlyphTableLines(20, table) + "\r\n</vmtx>\r\n\r\n");
        AppendTextFile(temp, "<hmtx>\r\n" + HmtxLines(table, font, &found) + "\r\n</hmtx>\r\n\r\n");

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
        buffer += "\r\n</glyf>\r\n</ttFont>";
        AppendTextFile(temp, buffer);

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
