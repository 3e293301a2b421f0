#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FontLookup.h"
#include "platform/FontMetrics.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// A 256 x 256 picture whose ink covers the columns Left to Left + Width - 1
// of rows 100 to 119 (no ink when Width is 0).
void WritePicture(const TempProgramFolder& F, const std::string& PicName, int Left, int Width)
{
    TBitmap32 b;
    b.SetSize(256, 256);
    b.Clear(0x00FFFFFF);
    for (int y = 100; y < 120; ++y)
        for (int x = Left; x < Left + Width; ++x)
            b.SetPixel(x, y, 0xFF000000);
    SaveGraphicFile(F.Win() + "pic\\" + PicName + ".bmp", b);
}

void WriteEps(const TempProgramFolder& F, const std::string& PicName, const std::string& Body)
{
    WriteNative(F.Native("pic/" + PicName + ".eps"), Body);
}

void WriteTable(const TempProgramFolder& F, const std::vector<std::string>& Lines)
{
    std::string t;
    for (const auto& l : Lines)
        t += l + "\r\n";
    WriteNative(F.Native("tool/kq2012gdat.dat"), t);
}

// The stage needs a template; one line of it does.
void WriteTemplate(const TempProgramFolder& F, const std::string& Text = "<head/>\r\n")
{
    WriteNative(F.Native("tool/kq2012gtbl.dat"), Text);
}

// The outline offsets; a null leaves the key out.
void SetOffsets(const char* Xsp, const char* Ysp)
{
    if (Xsp)
        SysSettings->Add(std::string("q_xsp=") + Xsp);
    if (Ysp)
        SysSettings->Add(std::string("q_ysp=") + Ysp);
}

std::string Document(const TempProgramFolder& F) { return ReadNative(F.Native("data/kq2012.ttx")); }

// The pane after the document is written from the table; and the pane of a
// run that logs one line of its findings.
std::vector<std::string> PaneOfTtx(const TempProgramFolder& F, const std::vector<std::string>& Table)
{
    WriteTable(F, Table);
    WriteTemplate(F);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    return memo.Lines.Lines();
}
std::vector<std::string> PaneWith(const std::string& Line)
{
    return {"init data...", Line, "", "write data...", "data\\kq2012.ttx"};
}

// Runs the press over a previous document and expects a refusal of type E:
// gives its message ("" when the press went through). The previous document
// stays whole and no temporary file is left beside it.
template <class E = Exception>
std::string Refusal(const TempProgramFolder& F, TMemoryMemo& Memo)
{
    WriteNative(F.Native("data/kq2012.ttx"), "previous");
    std::string message;
    try {
        WriteTtx("data\\kq2012.ttx", Memo);
        ADD_FAILURE() << "not refused";
    } catch (const E& e) {
        message = e.Message();
    }
    EXPECT_EQ(Document(F), "previous");
    EXPECT_EQ(FolderEntries(F.Native("data")), std::vector<std::string>{"kq2012.ttx"});
    return message;
}

// Each of Parts is in the message.
void ExpectSays(const std::string& Message, const std::vector<std::string>& Parts)
{
    for (const auto& p : Parts)
        EXPECT_NE(Message.find(p), std::string::npos) << "no \"" << p << "\" in: " << Message;
}

const char* const kSquareEps = "%!PS-Adobe-3.0 EPSF-3.0\n10 20 moveto\n5 0 rlineto\n0 -10 rlineto\nclosepath\n";

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<ttFont sfntVersion=\"\\x00\\x01\\x00\\x00\" ttLibVersion=\"2.0b1\">\r\n\r\n";

} // namespace

TEST(WriteTtx, WholeDocumentLayout)
{
    TempProgramFolder f;
    SysSettings->Add("nam=Kq");
    SysSettings->Add("q_size=192");
    WriteNative(f.Native("tool/kq2012gtbl.dat"),
                "  <name>  \r\n*\r\n\r\n<namerecord><q_nam></namerecord>\r\n</name>\r\n");
    WriteTable(f, {"1=x,uni0041,uni0041,A", "2=x,uni4E00,uni4E00,<nil>"});
    WritePicture(f, "uni0041", 10, 100);
    WriteEps(f, "uni0041", kSquareEps);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);

    const std::string g1 =
        "<TTGlyph name=\"uni0041\" xMin=\"10\" yMin=\"10\" xMax=\"15\" yMax=\"20\">\r\n"
        "<contour>\r\n"
        "<pt x=\"10\" y=\"20\" on=\"1\"/>\r\n"
        "<pt x=\"15\" y=\"10\" on=\"1\"/>\r\n"
        "<pt x=\"15\" y=\"20\" on=\"1\"/>\r\n"
        "</contour>\r\n"
        "<instructions><assembly>\r\n"
        "</assembly></instructions>\r\n"
        "</TTGlyph>\r\n";
    const std::string expected =
        kHeader + "<name>\r\n<namerecord>Kq</namerecord>\r\n</name>\r\n\r\n\r\n\r\n" +
        "<GlyphOrder>\r\n<GlyphID id=\"1\" name=\"uni0041\"/>\r\n<GlyphID id=\"2\" name=\"uni4E00\"/>\r\n"
        "\r\n</GlyphOrder>\r\n\r\n\r\n"
        "<vmtx>\r\n<mtx name=\"uni0041\" height=\"256\" tsb=\"-31\"/>\r\n<mtx name=\"uni4E00\" height=\"256\" tsb=\"0\"/>\r\n"
        "\r\n</vmtx>\r\n\r\n\r\n"
        "<hmtx>\r\n<mtx name=\"uni0041\" width=\"128\" lsb=\"10\"/>\r\n<mtx name=\"uni4E00\" width=\"256\" lsb=\"0\"/>\r\n"
        "\r\n</hmtx>\r\n\r\n\r\n"
        "<glyf>\r\n" + g1 + "\r\n\r\n<TTGlyph name=\"uni4E00\"/>\r\n\r\n</glyf>\r\n</ttFont>\r\n";
    EXPECT_EQ(Document(f), expected);
    // The log names the document as it was passed.
    EXPECT_EQ(memo.Lines.Lines(), (std::vector<std::string>{"init data...", "", "write data...", "data\\kq2012.ttx"}));
    EXPECT_FALSE(ExistsNative(f.Native("data/kq2012.ttx.tmp")));
}

// A text of several characters has no advance of the source's: names
// against "uni4E00", byte by byte, proportional below, full width from it
// on; lsb is the ink's left edge either way.
TEST(BuildGlyphTableLines, HmtxRuleByNameAndInk)
{
    const struct {
        const char* Name;
        int Left, Width;   // ink columns; Width 0 for a picture without ink
        const char* Line;
    } cases[] = {
        {"uni4DFF", 10, 100, "<mtx name=\"uni4DFF\" width=\"110\" lsb=\"10\"/>"},
        {"uni3000", 3, 5, "<mtx name=\"uni3000\" width=\"8\" lsb=\"3\"/>"},
        {"uni0041", 10, 100, "<mtx name=\"uni0041\" width=\"110\" lsb=\"10\"/>"},
        {".notdef", 0, 256, "<mtx name=\".notdef\" width=\"256\" lsb=\"0\"/>"},
        {"A", 20, 30, "<mtx name=\"A\" width=\"50\" lsb=\"20\"/>"},
        {"u", 20, 30, "<mtx name=\"u\" width=\"50\" lsb=\"20\"/>"},
        {"uni4E0", 20, 30, "<mtx name=\"uni4E0\" width=\"50\" lsb=\"20\"/>"},   // a proper prefix
        {"uni4E00", 18, 220, "<mtx name=\"uni4E00\" width=\"256\" lsb=\"18\"/>"},
        {"uni4E000", 18, 220, "<mtx name=\"uni4E000\" width=\"256\" lsb=\"18\"/>"},
        {"uni9FA5", 18, 220, "<mtx name=\"uni9FA5\" width=\"256\" lsb=\"18\"/>"},
        {"uni4e00", 18, 220, "<mtx name=\"uni4e00\" width=\"256\" lsb=\"18\"/>"},
        {"uniFF01", 18, 20, "<mtx name=\"uniFF01\" width=\"256\" lsb=\"18\"/>"},
        {"zero", 18, 20, "<mtx name=\"zero\" width=\"256\" lsb=\"18\"/>"},
        {"\xB0\xA1", 18, 20, "<mtx name=\"\xB0\xA1\" width=\"256\" lsb=\"18\"/>"},   // high bytes sort last
    };
    TempProgramFolder f;
    TStringList table;
    std::string expected;
    int i = 0;
    for (const auto& c : cases) {
        const std::string pic = "p" + std::to_string(++i);
        WritePicture(f, pic, c.Left, c.Width);
        table.Add(std::to_string(100 + i) + "=x," + c.Name + "," + pic + ",tt");
        expected += std::string(c.Line) + "\r\n";
    }
    EXPECT_EQ(BuildGlyphTableLines(30, table), expected);
}

// Ink in the corner pixel alone is ink: its box is that of a blank
// picture, which the stage must not take it for.
TEST(BuildGlyphTableLines, InkInTheCornerPixelAloneIsInk)
{
    TempProgramFolder f;
    TBitmap32 b;
    b.SetSize(256, 256);
    b.Clear(0x00FFFFFF);
    b.SetPixel(0, 0, 0xFF000000);
    SaveGraphicFile(f.Win() + "pic\\corner.bmp", b);
    WritePicture(f, "blank", 0, 0);
    SysSettings->Add("q_size=192");
    // A text of three characters takes the ink's width.
    EXPECT_EQ(BuildGlyphTableLines(30, ListOf({"1=x,uni0041,corner,AAA", "2=x,uni0020,blank,"})),
              "<mtx name=\"uni0041\" width=\"1\" lsb=\"0\"/>\r\n<mtx name=\"uni0020\" width=\"128\" lsb=\"0\"/>\r\n");
}

TEST(BuildGlyphTableLines, OrderAndVerticalLines)
{
    TempProgramFolder f;
    SysSettings->Add("q_size=192");
    const TStringList table = ListOf({"7=x,uni0041,a,A", "abc=x,B,b,B", "0012=x,C,c,<nil>"});
    // The id is the index as a number: four digits lose their zeros, text
    // that is no number gives 0.
    EXPECT_EQ(BuildGlyphTableLines(10, table),
              "<GlyphID id=\"7\" name=\"uni0041\"/>\r\n<GlyphID id=\"0\" name=\"B\"/>\r\n"
              "<GlyphID id=\"12\" name=\"C\"/>\r\n");
    EXPECT_EQ(BuildGlyphTableLines(20, table),
              "<mtx name=\"uni0041\" height=\"256\" tsb=\"0\"/>\r\n<mtx name=\"B\" height=\"256\" tsb=\"0\"/>\r\n"
              "<mtx name=\"C\" height=\"256\" tsb=\"0\"/>\r\n");
    // Without pictures a glyph takes the source's advance of its one
    // character, else the em.
    EXPECT_EQ(BuildGlyphTableLines(30, table),
              "<mtx name=\"uni0041\" width=\"128\" lsb=\"0\"/>\r\n<mtx name=\"B\" width=\"128\" lsb=\"0\"/>\r\n"
              "<mtx name=\"C\" width=\"256\" lsb=\"0\"/>\r\n");
    EXPECT_EQ(BuildGlyphTableLines(10, TStringList()), "");
}

// "<nil>" counts as having neither file, even when both exist.
TEST(WriteTtx, NilGlyphHasFullWidthAndNoOutline)
{
    TempProgramFolder f;
    SysSettings->Add("q_size=192");
    WriteTable(f, {"0=x,.notdef,nd,<nil>", "1=x,uni0041,nd,A"});
    WriteTemplate(f);
    WritePicture(f, "nd", 10, 100);
    WriteEps(f, "nd", kSquareEps);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    const std::string doc = Document(f);
    EXPECT_NE(doc.find("<GlyphID id=\"0\" name=\".notdef\"/>\r\n"), std::string::npos);
    EXPECT_NE(doc.find("<mtx name=\".notdef\" height=\"256\" tsb=\"0\"/>\r\n"), std::string::npos);
    EXPECT_NE(doc.find("<mtx name=\".notdef\" width=\"256\" lsb=\"0\"/>\r\n"), std::string::npos);
    EXPECT_NE(doc.find("<glyf>\r\n<TTGlyph name=\".notdef\"/>\r\n\r\n<TTGlyph name=\"uni0041\" xMin="), std::string::npos);
    EXPECT_NE(doc.find("<mtx name=\"uni0041\" width=\"128\" lsb=\"10\"/>\r\n"), std::string::npos);
    EXPECT_EQ(GlyfEntry("0=x,.notdef,nd,<nil>", ".eps"), "<TTGlyph name=\".notdef\"/>");
    EXPECT_EQ(GlyfEntry("0=x,.notdef,nd,x", ".none"), "<TTGlyph name=\".notdef\"/>");
}

namespace {

// A memo that notes, at every line, what the document's temporary file
// holds then: the chunk line is logged just before its chunk goes out.
class SnapshotMemo : public TMemoryMemo {
public:
    explicit SnapshotMemo(const TempProgramFolder& F) : f_(F) {}
    void AddLine(const std::string& text) override
    {
        TMemoryMemo::AddLine(text);
        // The temporary file has a fresh name of its own in data/.
        std::string held;
        for (const auto& e : std::filesystem::directory_iterator(f_.Native("data")))
            if (e.path().extension() == ".tmp")
                held = ReadNative(e.path().string());
        Held.push_back(held);
    }
    std::vector<std::string> Held;

private:
    const TempProgramFolder& f_;
};

std::string Glyph(int i) { return "<TTGlyph name=\"g" + std::to_string(i) + "\"/>"; }

} // namespace

// The outlines go out at the 100th, 200th ... glyph; the chunk holds the
// glyphs before it, and the glyph that starts the next chunk has one line
// break fewer after it.
TEST(WriteTtx, OutlinesInChunksOfAHundred)
{
    for (int n : {99, 100, 250}) {
        SCOPED_TRACE(n);
        TempProgramFolder f;
        std::vector<std::string> table;
        for (int i = 1; i <= n; ++i)
            table.push_back(std::to_string(i) + "=x,g" + std::to_string(i) + ",none,t");
        WriteTable(f, table);
        WriteTemplate(f);
        SnapshotMemo memo(f);
        WriteTtx("data\\kq2012.ttx", memo);

        std::vector<std::string> log{"init data..."};
        for (int i = 100; i <= n; i += 100)
            log.push_back(table[static_cast<size_t>(i - 1)]);
        // No glyph has a picture or an outline.
        log.push_back("glyphs with text to draw but neither picture nor outline: " + std::to_string(n) +
                      " (g1, g2, g3, g4, g5, ...); the font would carry them empty: draw the pictures and run the "
                      "tracer (bmp->eps) again");
        log.insert(log.end(), {"", "write data...", "data\\kq2012.ttx"});
        EXPECT_EQ(memo.Lines.Lines(), log);

        std::string glyf = "<glyf>";
        for (int i = 1; i <= n; ++i)
            glyf += i % 100 == 0 ? "\r\n" + Glyph(i) : "\r\n" + Glyph(i) + "\r\n";
        glyf += "\r\n</glyf>\r\n</ttFont>\r\n";
        const std::string doc = Document(f);
        ASSERT_GE(doc.size(), glyf.size());
        EXPECT_EQ(doc.substr(doc.size() - glyf.size()), glyf);

        // At the chunk line of glyph 100 the file ends before "<glyf>"; at
        // that of glyph 200 it holds glyphs 1 to 99 and a line break.
        if (n >= 100)
            EXPECT_TRUE(memo.Held[1].ends_with("</hmtx>\r\n\r\n\r\n"));
        if (n >= 200)
            EXPECT_TRUE(memo.Held[2].ends_with(Glyph(99) + "\r\n\r\n"));
    }
}

TEST(ContourToXml, PointsMovedByTheOffsetsAndTurnedUpward)
{
    const struct {
        std::vector<std::string> Points;
        const char* Xsp;
        const char* Ysp;
        std::vector<std::string> Pts;
    } cases[] = {
        // Backwards from the first point: the tracer's counter-clockwise
        // outer contour comes out clockwise.
        {{"10,236", "15,236", "15,246"}, nullptr, nullptr,
         {"x=\"10\" y=\"20\" on=\"1\"", "x=\"15\" y=\"10\" on=\"1\"", "x=\"15\" y=\"20\" on=\"1\""}},
        {{"10,236", "15,236", "15,246"}, "5", "-3",
         {"x=\"15\" y=\"17\" on=\"1\"", "x=\"20\" y=\"7\" on=\"1\"", "x=\"20\" y=\"17\" on=\"1\""}},
        {{"10,236", "-11,234", "-13,232", "-15,230"}, "0", "nil",
         {"x=\"10\" y=\"20\" on=\"1\"", "x=\"15\" y=\"26\" on=\"0\"", "x=\"13\" y=\"24\" on=\"0\"",
          "x=\"11\" y=\"22\" on=\"0\""}},
        // x 0 is on-curve; point text that is no number reads as 0.
        {{"0,256", "-0,300", "a,b", ""}, " 0 ", nullptr,
         {"x=\"0\" y=\"0\" on=\"1\"", "x=\"0\" y=\"256\" on=\"1\"", "x=\"0\" y=\"256\" on=\"1\"",
          "x=\"0\" y=\"-44\" on=\"1\""}},
        {{}, "7", "7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Points));
        TempProgramFolder f;
        SetOffsets(c.Xsp, c.Ysp);
        std::string expected = "<contour>";
        for (const auto& p : c.Pts)
            expected += "\r\n<pt " + p + "/>";
        expected += "\r\n</contour>";
        EXPECT_EQ(ContourToXml(ListOf(c.Points)), expected);
    }
}

// The start tag carries the bounds of the points as they are written, so
// that a compiler that keeps them gets them right.
TEST(ContoursToTTGlyph, BoundsOfThePointsAsWritten)
{
    const std::string tail = "<instructions><assembly>\r\n</assembly></instructions>\r\n</TTGlyph>\r\n";
    const struct {
        std::vector<std::string> Contours;
        const char* Xsp;
        const char* Ysp;
        std::string Expected;
    } cases[] = {
        {{"10,236#15,236#15,246"}, "0", "0",
         "<TTGlyph name=\"<q_glyNam>\" xMin=\"10\" yMin=\"10\" xMax=\"15\" yMax=\"20\">\r\n<contour>\r\n"
         "<pt x=\"10\" y=\"20\" on=\"1\"/>\r\n<pt x=\"15\" y=\"10\" on=\"1\"/>\r\n<pt x=\"15\" y=\"20\" on=\"1\"/>\r\n"
         "</contour>\r\n" + tail},
        {{"10,236#15,236#15,246"}, "5", "-3",
         "<TTGlyph name=\"<q_glyNam>\" xMin=\"15\" yMin=\"7\" xMax=\"20\" yMax=\"17\">\r\n<contour>\r\n"
         "<pt x=\"15\" y=\"17\" on=\"1\"/>\r\n<pt x=\"20\" y=\"7\" on=\"1\"/>\r\n<pt x=\"20\" y=\"17\" on=\"1\"/>\r\n"
         "</contour>\r\n" + tail},
        // Thinning first: the point that sticks out of the run goes, and
        // with it from the bounds. An empty contour stays an empty element.
        {{"0,250#0,200#0,240", ""}, nullptr, nullptr,
         "<TTGlyph name=\"<q_glyNam>\" xMin=\"0\" yMin=\"6\" xMax=\"0\" yMax=\"16\">\r\n<contour>\r\n"
         "<pt x=\"0\" y=\"6\" on=\"1\"/>\r\n<pt x=\"0\" y=\"16\" on=\"1\"/>\r\n</contour>\r\n"
         "<contour>\r\n</contour>\r\n" + tail},
        // No point at all: the empty form.
        {{}, nullptr, nullptr, "<TTGlyph name=\"<q_glyNam>\"/>"},
        {{"", ""}, nullptr, nullptr, "<TTGlyph name=\"<q_glyNam>\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Contours));
        TempProgramFolder f;
        SetOffsets(c.Xsp, c.Ysp);
        EXPECT_EQ(ContoursToTTGlyph(ListOf(c.Contours)), c.Expected);
    }
}

// Reading the file whole gives what its lines through the reader and the
// glyph routine give.
TEST(EpsToTTGlyph, SameAsTheLinesThroughTheReader)
{
    TempProgramFolder f;
    SysSettings->Add("q_ysp=-31");
    const std::vector<std::string> files = {
        ReadNative(KQ_TEST_DATA_DIR "/eps/square.eps"),
        kSquareEps,
        "5 0 rlineto\r\n closepath \r\n*\r\n1 1 rcurveto\rclosepath\n",
        "10 20 moveto\n5 0 rlineto\n",   // never closed: empty form
        "",
    };
    for (const auto& body : files) {
        SCOPED_TRACE(body);
        WriteNative(f.Native("pic/a.eps"), body);
        TStringList lines, contours;
        LoadListFile(f.Win() + "pic\\a.eps", lines, 1);
        ParseEpsPath(lines, contours);
        const std::string expected = ReplaceStr(ContoursToTTGlyph(contours), "<q_glyNam>", "uni&4E00");
        EXPECT_EQ(EpsToTTGlyph(f.Win() + "pic\\a.eps", "uni&4E00"), ReplaceStr(expected, "uni&4E00", "uni&#38;4E00"));
    }
}

TEST(WriteTtx, TemplateLineBreakPlaceholder)
{
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t"});
    WriteNative(f.Native("tool/kq2012gtbl.dat"), "a<q_scr>b\r\n<Q_SCR>\r\n");
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_TRUE(Document(f).starts_with(kHeader + "a\r\nb\r\n\r\n\r\n\r\n\r\n\r\n<GlyphOrder>\r\n")) << Document(f);
}

// A missing or empty glyph table or template would make a document without
// glyphs or without the font's tables: refused before anything is written,
// naming the file as this system knows it.
TEST(WriteTtx, MissingOrEmptyInputRefused)
{
    const struct {
        const char* What;
        const char* Table;      // null: no file
        const char* Template;   // null: no file
        const char* Named;
    } cases[] = {
        {"no table", nullptr, "<head/>\r\n", "tool/kq2012gdat.dat"},
        {"empty table", " \r\n*\r\n\r\n", "<head/>\r\n", "tool/kq2012gdat.dat"},
        {"no template", "1=x,a,a,t\r\n", nullptr, "tool/kq2012gtbl.dat"},
        {"empty template", "1=x,a,a,t\r\n", "", "tool/kq2012gtbl.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempProgramFolder f;
        if (c.Table)
            WriteNative(f.Native("tool/kq2012gdat.dat"), c.Table);
        if (c.Template)
            WriteNative(f.Native("tool/kq2012gtbl.dat"), c.Template);
        TMemoryMemo memo;
        ExpectSays(Refusal<EFOpenError>(f, memo), {"\"" + f.Native(c.Named) + "\""});
        EXPECT_EQ(memo.Lines.Lines(), std::vector<std::string>{"init data..."});
    }
}

// A run that fails leaves the previous document whole and no temporary
// file behind, and its error names the document.
TEST(WriteTtx, FailedRunKeepsThePreviousDocument)
{
    const struct {
        const char* What;
        const char* Eps;
        const char* Bmp;
    } cases[] = {
        {"an operand that is no integer", "10 20 moveto\n5 0.5 rlineto\nclosepath\n", nullptr},
        {"a picture that cannot be read", nullptr, "BM not a bitmap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempProgramFolder f;
        std::vector<std::string> table;
        for (int i = 1; i <= 150; ++i)
            table.push_back(std::to_string(i) + "=x,g" + std::to_string(i) + ",p" + std::to_string(i) + ",t");
        WriteTable(f, table);
        WriteTemplate(f);
        if (c.Eps)
            WriteEps(f, "p120", c.Eps);
        if (c.Bmp)
            WriteNative(f.Native("pic/p120.bmp"), c.Bmp);
        TMemoryMemo memo;
        ExpectSays(Refusal(f, memo), {"\"" + f.Native("data/kq2012.ttx") + "\""});
    }
}

TEST(WriteTtx, MissingFolderWritesNothing)
{
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t"});
    WriteTemplate(f);
    TMemoryMemo memo;
    EXPECT_THROW(WriteTtx("nofolder\\kq2012.ttx", memo), Exception);
    EXPECT_FALSE(ExistsNative(f.Native("nofolder")));
    EXPECT_EQ(memo.Lines.Lines(), std::vector<std::string>{"init data..."});
}

// Glyph names from a hand-edited table cannot break the document; names
// that the table holds more than once are logged once each.
TEST(WriteTtx, GlyphNamesEscapedAndRepeatsLogged)
{
    TempProgramFolder f;
    SysSettings->Add("q_size=192");
    WriteTable(f, {"1=x,a&b,p,t", "2=x,<c\">,q,t", "3=x,a&b,r,t", "4=x,d,d,t", "5=x,a&b,s,t", "6=x,d,d,t"});
    WriteTemplate(f);
    WriteEps(f, "p", kSquareEps);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    const std::string doc = Document(f);
    for (const char* s : {"<GlyphID id=\"1\" name=\"a&#38;b\"/>", "<GlyphID id=\"2\" name=\"&#60;c&#34;&#62;\"/>",
                          "<mtx name=\"a&#38;b\" height=\"256\" tsb=\"0\"/>",
                          "<mtx name=\"&#60;c&#34;&#62;\" width=\"128\" lsb=\"0\"/>",
                          "<TTGlyph name=\"a&#38;b\" xMin=", "<TTGlyph name=\"&#60;c&#34;&#62;\"/>"})
        EXPECT_NE(doc.find(s), std::string::npos) << s;
    EXPECT_EQ(doc.find("a&b"), std::string::npos);
    EXPECT_EQ(memo.Lines.Lines(),
              (std::vector<std::string>{"init data...", "duplicate glyph names: 2 (a&b (3 lines), d (2 lines))",
                                        "glyphs with text to draw but neither picture nor outline: 5 (<c\">, a&b, "
                                        "d, a&b, d); the font would carry them empty: draw the pictures and run the "
                                        "tracer (bmp->eps) again",
                                        "", "write data...", "data\\kq2012.ttx"}));

    // An outside XML reader takes the document.
    if (!ExistsNative("/usr/bin/python3"))
        GTEST_SKIP() << "no XML reader at hand";
    const std::string cmd = "/usr/bin/python3 -c \"import sys,xml.dom.minidom as m; d=m.parse(sys.argv[1]); "
                            "print(','.join(g.getAttribute('name') for g in d.getElementsByTagName('GlyphID')))\" '" +
                            f.Native("data/kq2012.ttx") + "' 2>&1";
    std::string out;
    EXPECT_EQ(RunCapture(cmd, out), 0) << out;
    EXPECT_EQ(out, "a&b,<c\">,a&b,d,a&b,d\n");
}

// An outline beyond the limit of points ends the run like any unreadable
// outline: the error names the document and the outline.
TEST(WriteTtx, OutlineBeyondTheLimitOfPoints)
{
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t"});
    WriteTemplate(f);
    std::string eps = "0 0 moveto\n";
    for (int i = 0; i < 1415; ++i)
        eps += "1 1 rlineto\nclosepath\n";
    WriteEps(f, "a", eps);
    TMemoryMemo memo;
    ExpectSays(Refusal(f, memo), {"kq2012.ttx", "\"" + f.Native("pic/a.eps") + "\" holds more than 1000000 points"});
}

// A picture without ink (a space) takes the advance that the source font
// gives its text, or the character its name stands for when the text is
// empty, in pixels at the drawing size; 256 when the font lacks it.
TEST(BuildGlyphTableLines, InklessGlyphTakesTheSourceFontsAdvance)
{
    const struct {
        const char* Name;
        const char* Text;
        const char* Size;
        int Width;
    } cases[] = {
        {"uni0020", "", "192", 128},                 // 512 of 1024 units at 256 pixels per em
        {"uni3000", "", "192", 256},
        {"uni0020", "", "100", 67},                  // 133 pixels per em: 66.5 rounds up
        {"uni3000", "A", "192", 128},                // the text before the name
        {"space", "\xA1\xA1", "100", 133},           // U+3000 in the table's code page
        {"pair", "AB", "100", 134},                  // the pen's advance over the text
        {"u1F600", "", "192", 256},                  // a character the font lacks
        {"space", "", "192", 256},                   // a name that stands for no character
        {"uni4E00", "", "192", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Size);
        TempProgramFolder f;
        SysSettings->Add(std::string("q_size=") + c.Size);
        WritePicture(f, "p", 0, 0);
        const std::string line = std::string("1=x,") + c.Name + ",p," + c.Text;
        EXPECT_EQ(BuildGlyphTableLines(30, ListOf({line})),
                  "<mtx name=\"" + std::string(c.Name) + "\" width=\"" + std::to_string(c.Width) + "\" lsb=\"0\"/>\r\n");
    }
}

// The source font's line metrics at the drawing size go to the settings
// store for the compiler, rounded half away from zero.
TEST(WriteTtx, StoresTheSourceFontsLineMetrics)
{
    const struct {
        const char* Size;
        std::vector<int> Values;   // hhea asc, desc, gap; typo asc, desc, gap; win asc, desc
    } cases[] = {
        {"192", {229, -39, 2, 225, -31, 0, 229, 39}},   // 256 pixels per em
        {"96", {115, -19, 1, 113, -16, 0, 115, 19}},    // 128: 112.5 and -15.5 round outward
    };
    const char* keys[] = {"q_hasc", "q_hdsc", "q_hgap", "q_tasc", "q_tdsc", "q_tgap", "q_wasc", "q_wdsc"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Size);
        TempProgramFolder f;
        WriteTable(f, {"1=x,a,a,t"});
        WriteTemplate(f);
        SysSettings->Add(std::string("q_size=") + c.Size);
        TMemoryMemo memo;
        WriteTtx("data\\kq2012.ttx", memo);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(GetSysSetting(keys[k]), std::to_string(c.Values[k])) << keys[k];
    }
}

// A font without an OS/2 table: its typographic and Windows line metrics
// are the horizontal header's.
TEST(FontMeasure, WithoutOs2TheHorizontalHeaderServes)
{
    TempDir d;
    const std::string font = d.Native("t.ttf");
    const std::string script =
        "from fontTools.fontBuilder import FontBuilder\n"
        "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
        "import sys\n"
        "fb=FontBuilder(1000, isTTF=True)\n"
        "fb.setupGlyphOrder(['.notdef','space'])\n"
        "fb.setupCharacterMap({32:'space'})\n"
        "g=TTGlyphPen(None).glyph()\n"
        "fb.setupGlyf({'.notdef':g,'space':g})\n"
        "fb.setupHorizontalMetrics({'.notdef':(500,0),'space':(250,0)})\n"
        "fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=95)\n"
        "fb.setupNameTable({'familyName':'T','styleName':'R'})\n"
        "fb.setupPost()\n"
        "fb.save(sys.argv[1])\n";
    WriteNative(d.Native("make.py"), script);
    std::string out;
    if (!ExistsNative("/usr/bin/python3") || RunCapture("/usr/bin/python3 '" + d.Native("make.py") + "' '" + font + "' 2>&1", out) != 0)
        GTEST_SKIP() << "no font builder at hand: " << out;
    FontFace face;
    ASSERT_EQ(FT_New_Face(FontLibrary(), font.c_str(), 0, &face.face), 0);
    const FontMeasure m(&face);
    LineMetrics l;
    ASSERT_TRUE(m.LinePixels(100, l));
    EXPECT_EQ(std::vector<int>({l.HheaAscender, l.HheaDescender, l.HheaLineGap, l.TypoAscender, l.TypoDescender,
                                l.TypoLineGap, l.WinAscent, l.WinDescent}),
              std::vector<int>({80, -20, 10, 80, -20, 10, 80, 20}));
    int px = 0;
    EXPECT_TRUE(m.AdvancePixels(U' ', 100, px));
    EXPECT_EQ(px, 25);
    EXPECT_FALSE(m.AdvancePixels(U'A', 100, px));
}

// One line counts the glyphs whose picture has ink but whose outline is
// missing or older than the picture, naming the first five.
TEST(WriteTtx, LogsGlyphsWithInkButNoCurrentOutline)
{
    TempProgramFolder f;
    std::vector<std::string> table = {"1=x,fresh,fresh,t", "2=x,blank,blank,t", "3=x,nil,nil,<nil>"};
    WritePicture(f, "fresh", 10, 10);
    WriteEps(f, "fresh", kSquareEps);
    WritePicture(f, "blank", 0, 0);   // no ink, no outline: not counted
    WritePicture(f, "nil", 10, 10);   // "<nil>": neither file counts
    for (int i = 1; i <= 7; ++i) {
        const std::string n = "s" + std::to_string(i);
        table.push_back(std::to_string(i + 3) + "=x," + n + "," + n + ",t");
        WritePicture(f, n, 10, 10);
    }
    // s2's outline is older than its picture.
    WriteEps(f, "s2", kSquareEps);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.Native("pic/s2.eps").c_str(), old, 0), 0);
    EXPECT_EQ(PaneOfTtx(f, table), PaneWith("glyphs with ink whose outline is missing or older than the picture: 7 "
                                            "(s1, s2, s3, s4, s5, ...); the font would carry them as they are (the "
                                            "old outline, or none): run the tracer (bmp->eps) again"));
}

// A glyph name with a control byte would make a document that is no XML:
// refused with a log line naming the table line; the press ends naming the
// table and the previous document stays. Other bytes pass: the document's
// single-byte encoding holds them all.
TEST(WriteTtx, GlyphNameWithAControlByteRefused)
{
    const struct {
        const char* Name;
        const char* Shown;
    } cases[] = {
        {"a\x01" "b", "a\\x01b"}, {"a\x1F" "b", "a\\x1Fb"}, {"a\x7F", "a\\x7F"}, {"a\tb", "a\\x09b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        TempProgramFolder f;
        WriteTable(f, {"1=x,ok,p,t", std::string("2=x,") + c.Name + ",q,t"});
        WriteTemplate(f);
        TMemoryMemo memo;
        ExpectSays(Refusal(f, memo), {"\"" + f.Native("tool/kq2012gdat.dat") + "\""});
        ASSERT_EQ(memo.Lines.Count(), 2);
        EXPECT_NE(memo.Lines[1].find(std::string("2=x,") + c.Shown + ",q,t"), std::string::npos) << memo.Lines[1];
    }
}

// Control bytes in the template are refused, naming it; in the naming
// values they are dropped, and the document stays XML.
TEST(WriteTtx, ControlBytesInTemplateAndNamingValues)
{
    {
        TempProgramFolder f;
        WriteTable(f, {"1=x,a,a,t"});
        WriteTemplate(f, "<head/>\r\n<a>\x02</a>\r\n");
        TMemoryMemo memo;
        ExpectSays(Refusal(f, memo), {"\"" + f.Native("tool/kq2012gtbl.dat") + "\"", "\\x02"});
    }
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t"});
    WriteTemplate(f, "<name>\r\n<n>\t<q_nam>|<q_cnam>|<q_fid></n>\r\n</name>\r\n");
    SysSettings->Add("nam=K\x01q\x1F\x7F");
    SysSettings->Add("cnam=\x03\xD2\xBB\x04");   // a control byte around a Chinese character
    SysSettings->Add("subNam=B\x05old");
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_NE(Document(f).find("<n>\tKq|&#19968;|Kq Bold</n>"), std::string::npos) << Document(f);

    if (!ExistsNative("/usr/bin/python3"))
        GTEST_SKIP() << "no XML reader at hand";
    std::string out;
    EXPECT_EQ(RunCapture("/usr/bin/python3 -c \"import sys,xml.dom.minidom as m; m.parse(sys.argv[1])\" '" +
                             f.Native("data/kq2012.ttx") + "' 2>&1",
                         out),
              0)
        << out;
}

// A point that a glyph cannot hold (-32768 to 32767, after the outline
// offsets and the turn upward) is refused, naming the outline file.
TEST(WriteTtx, PointOutsideWhatAGlyphHoldsRefused)
{
    const struct {
        const char* Eps;
        const char* Xsp;
        const char* Ysp;
        bool Refused;
    } cases[] = {
        {"10 20 moveto\n5 0 rlineto\nclosepath\n", "32752", "0", false},      // x up to 32767
        {"10 20 moveto\n5 0 rlineto\nclosepath\n", "32753", "0", true},
        {"40000 20 moveto\n5 0 rlineto\nclosepath\n", "0", "0", true},
        {"10 20 moveto\n5 0 rlineto\nclosepath\n", "0", "-32788", false},     // y down to -32768
        {"10 20 moveto\n5 0 rlineto\nclosepath\n", "0", "-32789", true},
        {"10 20 moveto\n0 -40000 rlineto\nclosepath\n", "0", "0", true},
        // Beyond 32 bits, where the sum wraps round into range.
        {"10 20 moveto\n5 0 rlineto\nclosepath\n", "2147483647", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Eps) + c.Xsp + " " + c.Ysp);
        TempProgramFolder f;
        WriteTable(f, {"1=x,a,a,t"});
        WriteTemplate(f);
        WriteEps(f, "a", c.Eps);
        SetOffsets(c.Xsp, c.Ysp);
        TMemoryMemo memo;
        if (c.Refused)
            ExpectSays(Refusal(f, memo), {"\"" + f.Native("pic/a.eps") + "\" holds the point"});
        else
            EXPECT_NO_THROW(WriteTtx("data\\kq2012.ttx", memo));
    }
}

// A document that cannot take its name says why.
TEST(WriteTtx, FailedRenameSaysWhy)
{
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t"});
    WriteTemplate(f);
    MakeDirNative(f.Native("data/kq2012.ttx"));
    WriteNative(f.Native("data/kq2012.ttx/keep"), "x");
    TMemoryMemo memo;
    try {
        WriteTtx("data\\kq2012.ttx", memo);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("\"" + f.Native("data/kq2012.ttx") + "\": " + std::strerror(EISDIR)),
                  std::string::npos)
            << e.Message();
    }
}

// A table line whose index the integer conversion rejects ends the press
// before anything is written, naming the table and the line.
TEST(WriteTtx, IndexThatIsNoIntegerNamesTheTableLine)
{
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t", "3.0=x,b,b,t"});
    WriteTemplate(f);
    TMemoryMemo memo;
    ExpectSays(Refusal<EConvertError>(f, memo),
               {"\"" + f.Native("tool/kq2012gdat.dat") + "\", line 2 \"3.0=x,b,b,t\""});
}

// A glyph whose one character the source font holds advances as the source
// advances it at the drawing size, Latin and digits as punctuation and
// ideographs; a character the font lacks, and a text of several, keep the
// ink's width below the ideographs.
TEST(BuildGlyphTableLines, OneCharacterTakesTheSourcesAdvance)
{
    const struct {
        const char* Name;
        const char* TextUtf8;
        const char* Size;
        int Width;
    } cases[] = {
        {"uni3002", "。", "192", 256}, {"uni3001", "、", "192", 256}, {"uni300A", "《", "192", 256},
        {"uni201C", "“", "192", 256},  {"uni2026", "…", "192", 256}, {"uni3042", "あ", "192", 256},
        {"uni0041", "A", "192", 128},  {"uni0031", "1", "192", 128}, {"uni0021", "!", "192", 128},
        {"uni00B7", "·", "192", 128},  {"uni4E00", "一", "192", 256},
        {"uni0030", "", "192", 128},    // the name's character when the text is empty
        {"uni3002", "。", "100", 133},  // 133 pixels per em
        {"uni0041", "A", "100", 67},    // 66.5 rounds up
        {"uni3002", "A", "192", 128},   // the text decides
        {"uni00AF", "￣", "192", 110},  // a character the font lacks
        {"uni0041", "AAA", "192", 110}, // several characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.TextUtf8 + " " + c.Size);
        TempProgramFolder f;
        SysSettings->Add(std::string("q_size=") + c.Size);
        WritePicture(f, "p", 10, 100);
        const std::string line = std::string("1=x,") + c.Name + ",p," + U8(c.TextUtf8);
        EXPECT_EQ(BuildGlyphTableLines(30, ListOf({line})),
                  "<mtx name=\"" + std::string(c.Name) + "\" width=\"" + std::to_string(c.Width) + "\" lsb=\"10\"/>\r\n");
    }
}

// The picture's shift: a point of the picture lands q_xsp across in the
// font, so the ink's edges there are the bearings and the ink rule's width.
TEST(BuildGlyphTableLines, InkMeasuredWhereTheOutlineLands)
{
    const struct {
        const char* TextUtf8;
        const char* Xsp;
        const char* Line;
    } cases[] = {
        {"AAA", "-20", "<mtx name=\"g\" width=\"90\" lsb=\"-10\"/>"},
        {"AAA", "5", "<mtx name=\"g\" width=\"115\" lsb=\"15\"/>"},
        {"A", "-20", "<mtx name=\"g\" width=\"128\" lsb=\"-10\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.TextUtf8) + " " + c.Xsp);
        TempProgramFolder f;
        SysSettings->Add("q_size=192");
        SysSettings->Add(std::string("q_xsp=") + c.Xsp);
        WritePicture(f, "p", 10, 100);
        EXPECT_EQ(BuildGlyphTableLines(30, ListOf({"1=x,g,p," + U8(c.TextUtf8)})), std::string(c.Line) + "\r\n");
    }
}

// The glyphs with a character map entry whose character the source font
// lacks are listed beside the document for the compiler, and logged; they
// do not count as lacking their picture.
TEST(WriteTtx, ListsTheGlyphsWhoseCharacterTheSourceLacks)
{
    TempProgramFolder f;
    WriteTable(f, {"0=x,.notdef,,<nil>", "1=x,uni0041,a,A", "2=x,uniFFE3,b," + U8("￣"), "3=x,u1F600,c,",
                   "4=x,macron,d," + U8("￣"), "5=x,uniFFE4,e,<nil>", "6=x,uni0042,g,B"});
    WriteTemplate(f);
    WritePicture(f, "a", 10, 10);
    WriteEps(f, "a", kSquareEps);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_EQ(ReadNative(f.Native("data/kq2012.nomap")), "uniFFE3\r\nu1F600\r\n");
    EXPECT_EQ(memo.Lines.Lines(),
              (std::vector<std::string>{
                  "init data...",
                  "glyphs with text to draw but neither picture nor outline: 1 (uni0042); the font would carry them "
                  "empty: draw the pictures and run the tracer (bmp->eps) again",
                  "glyphs whose character the source font lacks, left out of the font's character map: 2 (uniFFE3, "
                  "u1F600)",
                  "", "write data...", "data\\kq2012.ttx"}));
    // A later run with every character at hand leaves an empty list.
    WriteTable(f, {"1=x,uni0041,a,A"});
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_EQ(ReadNative(f.Native("data/kq2012.nomap")), "\r\n");
}

// Template markup that cannot stand inside <ttFont> is refused naming the
// template and the line; the previous document stays. What the shipped
// template and ordinary hand edits hold passes.
TEST(WriteTtx, TemplateMarkupThatCannotStandInsideTheRootRefused)
{
    const struct {
        const char* Template;
        const char* Line;   // the line named; null when the template passes
    } cases[] = {
        {"<!DOCTYPE x [<!ENTITY e \"v\">]>\r\n<head/>\r\n", "<!DOCTYPE x [<!ENTITY e \"v\">]>"},
        {"<head/>\r\n<!ENTITY e \"v\">\r\n", "<!ENTITY e \"v\">"},
        {"<?xml version=\"1.0\"?>\r\n<head/>\r\n", "<?xml version=\"1.0\"?>"},
        {"<head>\r\n<?pi x?>\r\n</head>\r\n", "<?pi x?>"},
        {"<head>\r\n<a>&e;</a>\r\n</head>\r\n", "<a>&e;</a>"},
        {"<a v=\"x & y\"/>\r\n", "<a v=\"x & y\"/>"},
        {"<head>\r\n<a/>\r\n", "<head>"},
        {"<head/>\r\n</head>\r\n", "</head>"},
        {"<head>\r\n<a>\r\n</head>\r\n</a>\r\n", "</head>"},
        {"</ttFont>\r\n<ttFont>\r\n", "</ttFont>"},
        {"<head/>\r\n<!-- open\r\n", "<!-- open"},
        {"<head\r\n", "<head"},
        {"<name>\r\n<namerecord nameID=\"1\">\r\n<q_nam>\r\n</namerecord>\r\n</name>\r\n", nullptr},
        {"<!-- a <note> & more -->\r\n<head>\r\n<a v='&amp;&#19968;&#x4E00;&lt;' w=\"<Q_NAM>\"/>\r\n</head>\r\n",
         nullptr},
        {"<head\r\nv=\"1\"\r\n/>\r\n<b>x &gt; y</b>\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Template);
        TempProgramFolder f;
        WriteTable(f, {"1=x,a,a,<nil>"});
        WriteTemplate(f, c.Template);
        TMemoryMemo memo;
        if (c.Line)
            ExpectSays(Refusal(f, memo), {"\"" + f.Native("tool/kq2012gtbl.dat") + "\"",
                                          "in the line \"" + std::string(c.Line) + "\""});
        else
            EXPECT_NO_THROW(WriteTtx("data\\kq2012.ttx", memo));
    }
    // The shipped template passes.
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,<nil>"});
    WriteTemplate(f, ReadNative(KQ_SOURCE_DIR "/program/tool/kq2012gtbl.dat"));
    TMemoryMemo memo;
    EXPECT_NO_THROW(WriteTtx("data\\kq2012.ttx", memo));
}

// Beyond what a TrueType font holds: refused in one sentence naming the
// glyph or the key and the limit; no document is written.
TEST(WriteTtx, FontLimitsRefusedBeforeWriting)
{
    // One contour of Points points round a small diamond, none of them
    // on a straight run that thinning would shorten.
    auto pointsRound = [](int Points) {
        const char* const steps[] = {"1 1 rlineto\n", "1 -1 rlineto\n", "-1 -1 rlineto\n", "-1 1 rlineto\n"};
        std::string eps = "0 0 moveto\n";
        for (int i = 1; i < Points; ++i)
            eps += steps[(i - 1) % 4];
        return eps + "closepath\n";
    };
    std::string manyContours;
    for (int i = 0; i < 33000; ++i)
        manyContours += "10 20 moveto\n5 5 rlineto\n5 -5 rlineto\nclosepath\n";
    std::vector<std::string> manyGlyphs;
    for (int i = 0; i < 65536; ++i)
        manyGlyphs.push_back("1=x,g" + std::to_string(i) + ",g,<nil>");
    const struct {
        const char* What;
        std::vector<std::string> Table;
        std::string Eps;
        const char* Size;
        std::vector<std::string> Said;
    } cases[] = {
        {"points", {"1=x,big,a,t"}, pointsRound(32768), "192", {"The glyph big", "32768 points", "32,767"}},
        {"contours", {"1=x,big,a,t"}, manyContours, "192", {"The glyph big", "33000 contours", "32,767"}},
        {"glyphs", manyGlyphs, "", "192", {"holds 65536 glyphs", "65,535"}},
        {"line metric", {"1=x,a,a,<nil>"}, "", "100000", {"q_hasc", "-32,768 to 32,767"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempProgramFolder f;
        WriteTable(f, c.Table);
        WriteTemplate(f);
        if (!c.Eps.empty())
            WriteEps(f, "a", c.Eps);
        SysSettings->Add(std::string("q_size=") + c.Size);
        TMemoryMemo memo;
        const std::string said = Refusal(f, memo);
        ExpectSays(said, c.Said);
        ExpectSays(said, {"no TTX document was written."});
        // One sentence.
        EXPECT_EQ(said.find(". "), std::string::npos) << said;
        if (c.Size == std::string("100000"))
            EXPECT_EQ(GetSysSetting("q_hasc"), "");
    }
    // At the limit the glyph goes in whole.
    TempProgramFolder f;
    WriteTable(f, {"1=x,big,a,t"});
    WriteTemplate(f);
    WriteEps(f, "a", pointsRound(32767));
    TMemoryMemo memo;
    ASSERT_NO_THROW(WriteTtx("data\\kq2012.ttx", memo));
    const std::string doc = Document(f);
    size_t points = 0;
    for (size_t at = 0; (at = doc.find("<pt ", at)) != std::string::npos; ++at)
        ++points;
    EXPECT_EQ(points, 32767u);
}

// The source font's use of the typographic line metrics is stored for the
// compiler; AR PL UMing and most fonts leave it off.
TEST(FontMeasure, UseTypoMetricsFollowsTheFont)
{
    TempDir d;
    std::string out;
    for (int bit : {0, 1}) {
        SCOPED_TRACE(bit);
        const std::string font = d.Native("t" + std::to_string(bit) + ".ttf");
        const std::string script =
            "from fontTools.fontBuilder import FontBuilder\n"
            "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
            "import sys\n"
            "fb=FontBuilder(1000, isTTF=True)\n"
            "fb.setupGlyphOrder(['.notdef'])\n"
            "fb.setupCharacterMap({})\n"
            "fb.setupGlyf({'.notdef':TTGlyphPen(None).glyph()})\n"
            "fb.setupHorizontalMetrics({'.notdef':(500,0)})\n"
            "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
            "fb.setupOS2(fsSelection=0x40 | (0x80 if int(sys.argv[2]) else 0))\n"
            "fb.setupNameTable({'familyName':'T','styleName':'R'})\n"
            "fb.setupPost()\n"
            "fb.save(sys.argv[1])\n";
        WriteNative(d.Native("make.py"), script);
        if (RunCapture("/usr/bin/python3 '" + d.Native("make.py") + "' '" + font + "' " + std::to_string(bit) + " 2>&1",
                       out) != 0)
            GTEST_SKIP() << "no font builder at hand: " << out;
        FontFace face;
        ASSERT_EQ(FT_New_Face(FontLibrary(), font.c_str(), 0, &face.face), 0);
        LineMetrics l;
        ASSERT_TRUE(FontMeasure(&face).LinePixels(100, l));
        EXPECT_EQ(l.UseTypoMetrics, bit == 1);
    }
    TempProgramFolder f;
    WriteTable(f, {"1=x,a,a,t"});
    WriteTemplate(f);
    SysSettings->Add("q_size=192");
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_EQ(GetSysSetting("q_tuse"), "0");
}

// What the source font says about itself goes to the settings for the
// compiler: AR PL UMing's OS/2 classes and style bits, and its vertical
// header (522 / -576 / 6 of 1024 units) at 256 pixels per em.
TEST(WriteTtx, StoresTheSourceFontsClassesAndVerticalHeader)
{
    TempProgramFolder f;
    SysSettings->Add("q_size=192");
    SysSettings->Add("q_vasc=1");
    WriteTable(f, {"0=x,.notdef,,<nil>"});
    WriteTemplate(f);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    std::vector<std::string> got;
    for (const char* key : {"q_wght", "q_wdth", "q_fsel", "q_vasc", "q_vdsc", "q_vgap"})
        got.push_back(GetSysSetting(key));
    EXPECT_EQ(got, (std::vector<std::string>{"300", "5", "0", "131", "-144", "2"}));
}

// The source's vertical forms of the table's characters follow the table's
// glyphs, drawn from their own pictures, substituted by a GSUB ahead of the
// glyph order; down the line each glyph with ink takes the source's advance
// and stands its vertical origin (225 with AR PL UMing) above the picture's
// top at 256 + q_ysp.
TEST(WriteTtx, VerticalFormsAndVerticalMetricsFromTheSource)
{
    TempProgramFolder f;
    SysSettings->Add("q_size=192");
    SysSettings->Add("q_ysp=-20");
    WriteTable(f, {"0=x,.notdef,,<nil>", "1=x,uni3001,p1," + U8("、"), "2=x,uni0041,p2,A", "3=x,uni2026,p3,",
                   "4=x,uni2026x,p4," + U8("…") + U8("…")});
    WriteTemplate(f);
    for (const char* pic : {"p1", "p2", "p1.vert"})
        WritePicture(f, pic, 10, 100);
    WriteEps(f, "p1.vert", kSquareEps);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    const std::string doc = Document(f);
    for (const std::string s :
         {"<GlyphID id=\"4\" name=\"uni2026x\"/>\r\n<GlyphID id=\"5\" name=\"uni3001.vert\"/>\r\n"
          "<GlyphID id=\"6\" name=\"uni2026.vert\"/>\r\n\r\n</GlyphOrder>",
          "<mtx name=\"uni3001\" height=\"256\" tsb=\"-11\"/>", "<mtx name=\"uni0041\" height=\"256\" tsb=\"-11\"/>",
          "<mtx name=\"uni2026\" height=\"256\" tsb=\"0\"/>", "<mtx name=\"uni3001.vert\" height=\"256\" tsb=\"-11\"/>",
          "<mtx name=\"uni3001.vert\" width=\"256\" lsb=\"10\"/>", "<mtx name=\"uni2026.vert\" width=\"256\" lsb=\"0\"/>",
          "<TTGlyph name=\"uni3001.vert\" xMin=\"10\"", "<TTGlyph name=\"uni2026.vert\"/>",
          "<ScriptTag value=\"DFLT\"/>", "<ScriptTag value=\"hani\"/>", "<FeatureTag value=\"vert\"/>",
          "<FeatureTag value=\"vrt2\"/>",
          "<SingleSubst index=\"0\">\r\n<Substitution in=\"uni3001\" out=\"uni3001.vert\"/>\r\n"
          "<Substitution in=\"uni2026\" out=\"uni2026.vert\"/>\r\n</SingleSubst>"})
        EXPECT_NE(doc.find(s), std::string::npos) << s;
    EXPECT_LT(doc.find("</GSUB>"), doc.find("<GlyphOrder>"));
    EXPECT_EQ(doc.find("uni2026x.vert"), std::string::npos);
}

// A text that GBK cannot hold is not drawn: its glyph stays out of the
// character map, and the pane says to mend the table, not to draw again.
TEST(WriteTtx, TextThatIsNotGbkStaysOutOfTheCharacterMap)
{
    TempProgramFolder f;
    WriteTable(f, {"0=x,.notdef,,<nil>", "1=x,u20000,a,\x95\x32\x82\x36", "2=x,odd,b,\x81"});
    WriteTemplate(f);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_EQ(ReadNative(f.Native("data/kq2012.nomap")), "u20000\r\n");
    EXPECT_EQ(memo.Lines.Lines(),
              (std::vector<std::string>{"init data...",
                                        "glyphs whose text is not GBK, left out of the font's character map: 2 "
                                        "(u20000, odd); the picture stage cannot draw them: give them a GBK text in "
                                        "the glyph table (tool\\kq2012gdat.dat)",
                                        "", "write data...", "data\\kq2012.ttx"}));
}

namespace {

std::string SquareEps(int X, int Y, int W, int H)
{
    return std::to_string(X) + " " + std::to_string(Y) + " moveto\n" + std::to_string(W) + " 0 rlineto\n0 " +
           std::to_string(H) + " rlineto\n" + std::to_string(-W) + " 0 rlineto\nclosepath\n";
}

} // namespace

// One line counts the glyphs whose contours overlap or touch once rounded,
// naming the first five; a hole inside its contour, contours apart, and a
// curve that only its control points would take across a neighbour are
// none of them.
TEST(WriteTtx, LogsGlyphsWhoseContoursOverlapOrTouch)
{
    const struct {
        const char* Name;
        std::string Eps;
        bool Meets;
    } cases[] = {
        {"apart", SquareEps(10, 10, 20, 20) + SquareEps(40, 10, 20, 20), false},
        {"hole", SquareEps(10, 10, 100, 100) + SquareEps(30, 30, 20, 20), false},
        {"cross", SquareEps(10, 40, 100, 20) + SquareEps(50, 10, 20, 100), true},
        {"inside", SquareEps(10, 10, 100, 100) + SquareEps(10, 30, 20, 20), true},
        {"edge", SquareEps(10, 10, 20, 20) + SquareEps(30, 15, 20, 20), true},
        {"corner", SquareEps(10, 10, 20, 20) + SquareEps(30, 30, 20, 20), true},
        {"curve", "0 0 moveto\n7 13 13 13 20 0 rcurveto\nclosepath\n" + SquareEps(5, 12, 10, 8), false},
        {"curve2", "0 0 moveto\n7 13 13 13 20 0 rcurveto\nclosepath\n" + SquareEps(5, 9, 10, 8), true},
        {"one", SquareEps(10, 10, 20, 20), false},
    };
    TempProgramFolder f;
    std::vector<std::string> table;
    for (const auto& c : cases) {
        table.push_back(std::to_string(table.size() + 1) + "=x," + c.Name + "," + c.Name + ",t");
        WritePicture(f, c.Name, 10, 10);
        WriteEps(f, c.Name, c.Eps);
    }
    EXPECT_EQ(PaneOfTtx(f, table),
              PaneWith("glyphs whose contours overlap or touch: 5 (cross, inside, edge, corner, curve2)"));
}
