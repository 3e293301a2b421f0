// The TTX document: the table template with the naming values, then the
// glyph order, the vertical and horizontal metrics and the glyph outlines
// of every line of the glyph data table.
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/XmlText.h"
#include "platform/FileIO.h"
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

// Bounds of the points as the document writes them.
struct TBounds {
    bool Any = false;
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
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
        const int xsp = GetSysSettingInt("q_xsp");
        const int ysp = GetSysSettingInt("q_ysp");
        AppendContourXml(body_, P, N, xsp, ysp, bounds_);
        body_ += "\r\n";
    }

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
void AppendTTGlyph(std::string& s, const TContourSet& Set, std::string_view EscapedName, std::vector<TPoint>& Kept)
{
    TTGlyphBuilder b;
    for (size_t c = 0; c < Set.Count(); ++c) {
        const TPoint* p = Set.Points.data() + Set.Begin(c);
        Kept.clear();
        ForEachKeptPoint(p, Set.End(c) - Set.Begin(c), [&](size_t i) { Kept.push_back(p[i]); });
        b.AddContour(Kept.data(), Kept.size());
    }
    b.AppendTo(s, EscapedName);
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
        AppendTTGlyph(s, W.Set, W.Name, W.Kept);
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

} // namespace

std::string ContourToXml(const TStrings& Points)
{
    const int xsp = GetSysSettingInt("q_xsp");
    const int ysp = GetSysSettingInt("q_ysp");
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
    std::string s;
    TBitmap32 bmp;   // one for all pictures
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
        } else if (Mode == 30) {
            int width = 256, lsb = 0;
            const std::string pic = SysEnv.AppDir + "pic\\" + g.PicName + ".bmp";
            if (g.Text != "<nil>" && FileExists(ProgramFullPath(pic))) {
                LoadGraphicFile(pic, bmp);
                int left = 0, top = 0, w = 0, h = 0;
                GetInkBox(bmp, left, top, w, h);
                // Proportional below the ideographs, full width from them on.
                if (SortsBefore(g.GlyphName, "uni4E00"))
                    width = left + w;
                lsb = left;
            }
            s += "<mtx";
            AppendNameAttr(s, g.GlyphName);
            AppendIntAttr(s, "width", width);
            AppendIntAttr(s, "lsb", lsb);
            s += "/>";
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
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gtbl.dat", tmpl, 1);
    LogDuplicateGlyphNames(table, Memo);
    const std::string filled = FillNamePlaceholders(tmpl);

    // The document is written under a name of its own and takes the real
    // name only when whole: a failed run leaves the previous one as it was.
    std::string temp;
    try {
        temp = CreateTempFileBeside(AppFullPath(TtxName));
        SaveTextFile(temp, kXmlHeader + filled + "\r\n\r\n");
        AppendTextFile(temp, "<GlyphOrder>\r\n" + BuildGlyphTableLines(10, table) + "\r\n</GlyphOrder>\r\n\r\n");
        AppendTextFile(temp, "<vmtx>\r\n" + BuildGlyphTableLines(20, table) + "\r\n</vmtx>\r\n\r\n");
        AppendTextFile(temp, "<hmtx>\r\n" + BuildGlyphTableLines(30, table) + "\r\n</hmtx>\r\n\r\n");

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
        if (!RenameFileWin(AppFullPath(temp), AppFullPath(TtxName)))
            throw EInOutError("Cannot rename \"" + AppFullPath(temp) + "\" to \"" + AppFullPath(TtxName) + "\".");
    } catch (const Exception& e) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        throw EInOutError("The TTX document \"" + AppFullPath(TtxName) + "\" was not written. " + e.Message());
    } catch (...) {
        if (!temp.empty())
            DeleteFileWin(AppFullPath(temp));
        throw;
    }

    LogToMemo("\r\nwrite data...\r\n" + TtxName, -1, Memo);
}
