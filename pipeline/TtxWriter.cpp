// The TTX document: the table template with the naming values, then the
// glyph order, the vertical and horizontal metrics and the glyph outlines
// of every line of the glyph data table.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// A number of the settings; one that is no 32-bit integer names the file.
int SettingInt(const char* Key)
{
    try {
        return GetSysSettingInt(Key);
    } catch (const EConvertError& e) {
        throw EConvertError("The settings file \"" + DisplayPath(AppFullPath(SysEnv.IniFile)) + "\", " + Key + ": " +
                            e.Message());
    }
}

// Bounds of the points as the document writes them, and the first point
// whose coordinates, taken without the 32-bit wrap, a glyph cannot hold.
struct TBounds {
    bool Any = false;
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    bool Outside = false;
    long long OutsideX = 0, OutsideY = 0;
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
// the outline offsets and turned upward.
void AppendContourXml(std::string& s, const TPoint* P, size_t N, int Xsp, int Ysp, TBounds& B)
{
    s += "<contour>";
    // Each point line made in a small buffer and added at once.
    char line[64];
    for (size_t i = 0; i < N; ++i) {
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
        // Read anew for every contour, as the settings store stands.
        const int xsp = SettingInt("q_xsp");
        const int ysp = SettingInt("q_ysp");
        AppendContourXml(body_, P, N, xsp, ysp, bounds_);
        body_ += "\r\n";
    }

    const TBounds& Bounds() const { return bounds_; }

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
TBounds AppendTTGlyph(std::string& s, const TContourSet& Set, std::string_view EscapedName, std::vector<TPoint>& Kept)
{
    TTGlyphBuilder b;
    for (size_t c = 0; c < Set.Count(); ++c) {
        const TPoint* p = Set.Points.data() + Set.Begin(c);
        Kept.clear();
        ForEachKeptPoint(p, Set.End(c) - Set.Begin(c), [&](size_t i) { Kept.push_back(p[i]); });
        b.AddContour(Kept.data(), Kept.size());
    }
    b.AppendTo(s, EscapedName);
    return b.Bounds();
}

// What one glyph needs of the files while the document is written.
struct TGlyfScratch {
    TContourSet Set;
    std::vector<TPoint> Kept;
    std::string Name;
};

void AppendGlyfEntry(std::string& s, const std::string& Line, const std::string& Ext, TGlyfScratch& W)
{
    const TTtfGSgn g = ParseGlyphSign(Line);
    const std::string outline = SysEnv.AppDir + "pic\\" + g.PicName + Ext;
    W.Name.clear();
    AppendXmlEscaped(W.Name, g.GlyphName);
    // Reading tells whether the file exists, without asking first.
    if (g.Text != "<nil>" && ReadEpsFile(outline, W.Set)) {
        const TBounds b = AppendTTGlyph(s, W.Set, W.Name, W.Kept);
        if (b.Outside)
            throw EInOutError("Outline file \"" + DisplayPath(ProgramFullPath(outline)) + "\" holds the point " +
                              std::to_string(b.OutsideX) + ", " + std::to_string(b.OutsideY) +
                              " (after the outline offsets), outside -32768 to 32767 that a glyph can hold.");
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
    int Ppem = Font.PixelsPerEm(SettingInt("q_size"));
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

// The advance of a glyph whose picture has no ink: what the source font
// gives its text (or the character its name stands for when the text is
// empty) at the drawing size; 256 when the font lacks a character of it.
int InklessWidth(const TTtfGSgn& G, const TSourceFont& F)
{
    std::vector<char32_t> chars;
    if (G.Text.empty()) {
        if (const char32_t cp = CharOfGlyphName(G.GlyphName))
            chars.push_back(cp);
    } else {
        const std::u16string w = AnsiToWide(G.Text);
        for (size_t i = 0; i < w.size(); ++i) {
            char32_t cp = w[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
            chars.push_back(cp);
        }
    }
    if (chars.empty())
        return 256;
    long long width = 0;
    for (char32_t cp : chars) {
        int px = 0;
        if (!F.Font.AdvancePixels(cp, F.Ppem, px))
            return 256;
        width += px;
    }
    return static_cast<int>(std::min<long long>(width, kCoordMax));
}

// Glyphs whose picture has ink but whose outline is missing or older than
// the picture: their number and the first few names.
struct TStaleOutlines {
    static constexpr int kNamed = 5;
    int Count = 0;
    std::vector<std::string> Names;
    void Add(const std::string& Name)
    {
        if (++Count <= kNamed)
            Names.push_back(Name);
    }
};

bool OutlineIsStale(const std::string& Pic, const std::string& Outline)
{
    long long picTime = 0, outlineTime = 0;
    if (!FileModifiedNs(Pic, picTime))
        return false;
    return !FileModifiedNs(Outline, outlineTime) || outlineTime < picTime;
}

// The hmtx lines; Stale, when given, gathers the glyphs with ink whose
// outline does not follow their picture.
std::string HmtxLines(const TStrings& Table, const TSourceFont& Font, TStaleOutlines* Stale)
{
    std::string s;
    for (int i = 0; i < Table.Count(); ++i) {
        const TTtfGSgn g = ParseGlyphSign(Table[i]);
        int width = 256, lsb = 0;
        const std::string pic = SysEnv.AppDir + "pic\\" + g.PicName + ".bmp";
        if (g.Text != "<nil>" && FileExists(ProgramFullPath(pic))) {
            int left = 0, top = 0, w = 0, h = 0;
            GetPictureInkBox(pic, left, top, w, h);
            if (left == 0 && top == 0 && w == 1 && h == 1) {
                width = InklessWidth(g, Font);
            } else {
                // Proportional below the ideographs, full width from them on.
                if (SortsBefore(g.GlyphName, "uni4E00"))
                    width = left + w;
                lsb = left;
                if (Stale && OutlineIsStale(ProgramFullPath(pic), ProgramFullPath(SysEnv.AppDir + "pic\\" + g.PicName + ".eps")))
                    Stale->Add(g.GlyphName);
            }
        }
        s += "<mtx";
        AppendNameAttr(s, g.GlyphName);
        AppendIntAttr(s, "width", width);
        AppendIntAttr(s, "lsb", lsb);
        s += "/>\r\n";
    }
    return s;
}

// The source font's line metrics at the drawing size, for the compiler,
// which gives them to the built font. Left as they are without the font.
void StoreLineMetrics(const TSourceFont& F)
{
    LineMetrics m;
    if (!F.Font.LinePixels(F.Ppem, m))
        return;
    const struct {
        const char* Key;
        int Value;
    } keys[] = {
        {"q_hasc", m.HheaAscender}, {"q_hdsc", m.HheaDescender}, {"q_hgap", m.HheaLineGap},
        {"q_tasc", m.TypoAscender}, {"q_tdsc", m.TypoDescender}, {"q_tgap", m.TypoLineGap},
        {"q_wasc", m.WinAscent},    {"q_wdsc", m.WinDescent},
    };
    for (const auto& k : keys)
        SetSysSetting(k.Key, IntToStrTrim(k.Value));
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

void LogStaleOutlines(const TStaleOutlines& Stale, TMemo& Memo)
{
    if (Stale.Count == 0)
        return;
    std::string names;
    for (const std::string& n : Stale.Names)
        names += (names.empty() ? "" : ", ") + n;
    if (Stale.Count > static_cast<int>(Stale.Names.size()))
        names += ", ...";
    LogToMemo("glyphs with ink whose outline is missing or older than the picture: " + IntToStrTrim(Stale.Count) +
                  " (" + names + ")",
              -1, Memo);
}

} // namespace

std::string ContourToXml(const TStrings& Points)
{
    const int xsp = SettingInt("q_xsp");
    const int ysp = SettingInt("q_ysp");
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
    RequireXmlTemplate(tmpl, ProgramFullPath(tmplName));
    RequireGlyphLines(table, ProgramFullPath(tableName), Memo);
    LogDuplicateGlyphNames(table, Memo);
    const std::string filled = FillNamePlaceholders(tmpl);

    // The source font found once for the whole document.
    const TSourceFont font;
    StoreLineMetrics(font);
    TStaleOutlines stale;

    // The document is written under a name of its own and takes the real
    // name only when whole: a failed run leaves the previous one as it was.
    std::string temp;
    try {
        temp = CreateTempFileBeside(AppFullPath(TtxName));
        SaveTextFile(temp, kXmlHeader + filled + "\r\n\r\n");
        AppendTextFile(temp, "<GlyphOrder>\r\n" + BuildGlyphTableLines(10, table) + "\r\n</GlyphOrder>\r\n\r\n");
        AppendTextFile(temp, "<vmtx>\r\n" + BuildGlyphTableLines(20, table) + "\r\n</vmtx>\r\n\r\n");
        AppendTextFile(temp, "<hmtx>\r\n" + HmtxLines(table, font, &stale) + "\r\n</hmtx>\r\n\r\n");

        // The outlines go out at every 100th glyph, never whole.
        TGlyfScratch scratch;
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
        errno = 0;
        if (!RenameFileWin(AppFullPath(temp), AppFullPath(TtxName)))
            throw EInOutError(FileErrorText("Cannot rename \"" + DisplayPath(AppFullPath(temp)) + "\" to",
                                            AppFullPath(TtxName), errno ? errno : ENOENT));
    } catch (const Exception& e) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        throw EInOutError("The TTX document \"" + DisplayPath(AppFullPath(TtxName)) + "\" was not written. " +
                          e.Message());
    } catch (...) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        throw;
    }

    LogStaleOutlines(stale, Memo);
    LogToMemo("\r\nwrite data...\r\n" + TtxName, -1, Memo);
}
