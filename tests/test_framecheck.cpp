#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

struct Ink {
    int Left, Top, Width, Height;
};

// A picture file in the program's pic folder with one block of ink (or
// none when Width is 0).
void WritePicture(const TempProgramFolder& F, const std::string& Name, Ink I, int Size = 256)
{
    TBitmap32 b;
    b.SetSize(Size, Size);
    b.Clear(0x00FFFFFF);
    for (int y = I.Top; y < I.Top + I.Height; ++y)
        for (int x = I.Left; x < I.Left + I.Width; ++x)
            b.SetPixel(x, y, 0xFF000000);
    SaveGraphicFile(F.Win() + "pic\\" + Name, b);
    ASSERT_TRUE(ExistsNative(F.Native("pic/" + Name))) << Name;
}

void WriteEps(const TempProgramFolder& F, const std::string& Name, const std::string& Body)
{
    WriteNative(F.Native("pic/" + Name), Body);
}

std::string PicDir(const TempProgramFolder& F) { return F.Win() + "pic\\"; }

// The memo lines that name a file of the loop.
std::vector<std::string> FileLines(const TMemoryMemo& M, const std::string& Ext)
{
    std::vector<std::string> out;
    for (int i = 0; i < M.Lines.Count(); ++i)
        if (M.Lines[i].find(Ext) != std::string::npos)
            out.push_back(M.Lines[i]);
    return out;
}

const char* const kCurveEps = "%!PS-Adobe-3.0 EPSF-3.0\n10 20 moveto\n1 2 3 4 5 6 rcurveto\nclosepath\n";

} // namespace

TEST(PicFrame, Summaries)
{
    const struct {
        const char* Name;
        std::vector<std::pair<std::string, Ink>> Files;
        const char* Summary;
    } cases[] = {
        {"no pictures", {}, "pic x1:999,y1:999;x9:0,y9:0"},
        // A picture without ink (a space) does not count toward the frame.
        {"one white picture", {{"w.bmp", {0, 0, 0, 0}}}, "pic x1:999,y1:999;x9:0,y9:0"},
        {"white pictures beside ink", {{"a.bmp", {3, 7, 20, 30}}, {"sp.bmp", {0, 0, 0, 0}}, {"sp.png", {0, 0, 0, 0}}},
         "pic x1:3,y1:7;x9:23,y9:37"},
        {"ink in the corner pixel counts", {{"a.bmp", {3, 7, 20, 30}}, {"c.png", {0, 0, 1, 1}}},
         "pic x1:0,y1:0;x9:23,y9:37"},
        {"a first", {{"a.bmp", {10, 10, 100, 100}}, {"b.bmp", {50, 50, 100, 100}}}, "pic x1:10,y1:10;x9:150,y9:150"},
        {"b first", {{"a.bmp", {50, 50, 100, 100}}, {"b.bmp", {10, 10, 100, 100}}}, "pic x1:10,y1:10;x9:150,y9:150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempProgramFolder f;
        for (const auto& [name, ink] : c.Files)
            WritePicture(f, name, ink);
        TMemoryMemo memo;
        EXPECT_EQ(CheckPicFrame(PicDir(f), memo), c.Summary);
        ASSERT_GT(memo.Lines.Count(), 0);
        EXPECT_EQ(memo.Lines[memo.Lines.Count() - 1], c.Summary);
    }
}

TEST(PicFrame, MissingFolderGivesStartValues)
{
    TempProgramFolder f;
    TMemoryMemo memo;
    EXPECT_EQ(CheckPicFrame(f.Win() + "nowhere\\", memo), "pic x1:999,y1:999;x9:0,y9:0");
    EXPECT_EQ(GetSysSetting("q_x1"), "999");
    EXPECT_EQ(GetSysSetting("q_y9"), "0");
}

TEST(PicFrame, NamesMatchedAnywhereInAnyCase)
{
    TempProgramFolder f;
    WritePicture(f, "A.BMP", {10, 10, 10, 10});
    WritePicture(f, "x.png", {30, 40, 10, 10});
    // Read as a picture of no known kind: an empty bitmap, without ink.
    WriteNative(f.Native("pic/notes_png.txt"), "hello");
    // Not pictures at all: reading either would raise.
    WriteNative(f.Native("pic/a.jpg"), "not a picture");
    WriteNative(f.Native("pic/a.gif"), "not a picture");
    TMemoryMemo memo;
    EXPECT_EQ(CheckPicFrame(PicDir(f), memo), "pic x1:10,y1:10;x9:40,y9:50");
}

// Pictures are read ahead while the folder is listed; only the pictures
// the listing gives count, each with the box its own file gives.
TEST(PicFrame, OnlyListedPicturesCountHoweverManyAreReadAhead)
{
    TempProgramFolder f;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.bmp", i);
        WritePicture(f, name, {4 + i % 5, 6 + i % 3, 3, 2}, 16);
    }
    // Left out by the listing: read-only, hidden, a folder.
    for (const char* name : {"locked.bmp", ".hidden.bmp", "dir.bmp/inner.bmp"}) {
        if (std::string(name).find('/') != std::string::npos)
            MakeDirNative(f.Native("pic/dir.bmp"));
        WritePicture(f, name, {0, 0, 16, 16}, 16);
    }
    ::chmod(f.Native("pic/locked.bmp").c_str(), 0444);
    // A pipe is left out as well, and must not be opened: that would wait.
    ASSERT_EQ(::mkfifo(f.Native("pic/pipe.bmp").c_str(), 0644), 0);
    // Listed through a link, which takes its picture's box.
    MakeDirNative(f.Native("elsewhere"));
    WritePicture(f, "../elsewhere/far.bmp", {12, 1, 2, 2}, 16);
    ASSERT_EQ(::symlink("../elsewhere/far.bmp", f.Native("pic/zlink.bmp").c_str()), 0);

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TMemoryMemo memo;
        EXPECT_EQ(CheckPicFrame(PicDir(f), memo), "pic x1:4,y1:1;x9:14,y9:10");
        EXPECT_EQ(FileLines(memo, ".bmp").back(), "300,zlink.bmp");
    }
}

TEST(VecFrame, Summaries)
{
    const struct {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files;
        const char* Summary;
    } cases[] = {
        {"no outlines", {}, "vec x1:999,y1:999;x9:0,y9:0"},
        {"one curve", {{"a.eps", kCurveEps}}, "vec x1:10,y1:230;x9:15,y9:236"},
        {"no closed path", {{"a.eps", "10 20 moveto\n5 0 rlineto\n"}, {"b.eps", "%%EOF\n"}}, "vec x1:999,y1:999;x9:0,y9:0"},
        // Names are matched anywhere, in any case; a.ps is not an outline.
        {"filter",
         {{"a.EPS", "10 20 moveto\n5 0 rlineto\n0 -10 rlineto\nclosepath\n"},
          {"steps.txt", "100 100 moveto\nclosepath\n"},
          {"a.ps", "200 0 moveto\nclosepath\n"}},
         "vec x1:10,y1:156;x9:100,y9:246"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempProgramFolder f;
        for (const auto& [name, body] : c.Files)
            WriteEps(f, name, body);
        TMemoryMemo memo;
        EXPECT_EQ(CheckVecFrame(PicDir(f), memo), c.Summary);
        ASSERT_GT(memo.Lines.Count(), 0);
        EXPECT_EQ(memo.Lines[memo.Lines.Count() - 1], c.Summary);
    }
}

TEST(VecFrame, PointListBounds)
{
    const struct {
        const char* Name;
        std::vector<std::string> Contours;
        int MinX, MinY, MaxX, MaxY;
    } cases[] = {
        {"off-curve points count by their absolute x", {"10,236#-11,234#-13,232#-15,230"}, 10, 230, 15, 236},
        {"several contours", {"10,20#30,40", "-5,100"}, 5, 20, 30, 100},
        {"empty contour adds nothing", {""}, 999, 999, 0, 0},
        {"negative y by its absolute value", {"3,-7"}, 3, 7, 3, 7},
        {"text that is no number counts as 0", {"a,b#20,30"}, 0, 0, 20, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStringList contours;
        for (const std::string& s : c.Contours)
            contours.Add(s);
        int x1 = 999, y1 = 999, x9 = 0, y9 = 0;
        PointListBounds(contours, x1, y1, x9, y9);
        EXPECT_EQ(x1, c.MinX);
        EXPECT_EQ(y1, c.MinY);
        EXPECT_EQ(x9, c.MaxX);
        EXPECT_EQ(y9, c.MaxY);
    }
}

TEST(FrameCheck, FileLinesFollowTheFileIndex)
{
    const struct {
        bool Pictures;
        std::vector<std::string> Lines;
    } cases[] = {
        {true, {"0,f000.bmp", "50,f050.bmp", "100,f100.bmp"}},
        {false, {"0,f000.eps", "100,f100.eps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pictures ? "pictures" : "outlines");
        TempProgramFolder f;
        for (int i = 0; i < 120; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.%s", i, c.Pictures ? "bmp" : "eps");
            if (c.Pictures)
                WritePicture(f, name, {0, 0, 0, 0}, 8);
            else
                WriteEps(f, name, kCurveEps);
        }
        SysEnv.LogCounter = 500;
        TMemoryMemo memo;
        if (c.Pictures)
            CheckPicFrame(PicDir(f), memo);
        else
            CheckVecFrame(PicDir(f), memo);
        EXPECT_EQ(FileLines(memo, c.Pictures ? ".bmp" : ".eps"), c.Lines);
        // The counter went back to -1 and counted one call per file and the summary.
        EXPECT_EQ(SysEnv.LogCounter, 120);
    }
}

TEST(FrameCheck, KeysWrittenInOrderAndSaved)
{
    TempProgramFolder f;
    WritePicture(f, "a.bmp", {10, 20, 30, 40});
    WriteEps(f, "a.eps", kCurveEps);
    SetSysSetting("nam", "x");
    TMemoryMemo memo;
    CheckPicFrame(PicDir(f), memo);
    EXPECT_EQ(ReadNative(f.Native("tool/kq2012.ini")),
              "nam=x\r\nq_x1=10\r\nq_y1=20\r\nq_x9=40\r\nq_y9=60\r\n\r\n");
    CheckVecFrame(PicDir(f), memo);
    EXPECT_EQ(ReadNative(f.Native("tool/kq2012.ini")),
              "nam=x\r\nq_x1=10\r\nq_y1=20\r\nq_x9=40\r\nq_y9=60\r\n"
              "q_vx1=10\r\nq_vy1=230\r\nq_vx9=15\r\nq_vy9=236\r\n\r\n");
}

TEST(FrameCheck, UnreadableFileRaisesBeforeTheKeys)
{
    TempProgramFolder f;
    WritePicture(f, "a.bmp", {10, 20, 30, 40});
    WriteNative(f.Native("pic/b.bmp"), "BM garbage");
    WriteEps(f, "a.eps", "10 20 moveto\n5 0.5 rlineto\nclosepath\n");
    SetSysSetting("q_x1", "7");
    SetSysSetting("q_vx1", "8");
    TMemoryMemo memo;
    EXPECT_THROW(CheckPicFrame(PicDir(f), memo), Exception);
    EXPECT_THROW(CheckVecFrame(PicDir(f), memo), EConvertError);
    EXPECT_EQ(GetSysSetting("q_x1"), "7");
    EXPECT_EQ(GetSysSetting("q_vx1"), "8");
    EXPECT_EQ(GetSysSetting("q_y1"), "");
    EXPECT_FALSE(ExistsNative(f.Native("tool/kq2012.ini")));
}

namespace {

// A path of Lines line segments that Closes times gives itself again.
std::string PathClosedOften(int Lines, int Closes)
{
    std::string s = "0 0 moveto\n";
    for (int i = 0; i < Lines; ++i)
        s += "1 0 rlineto\n";
    for (int i = 0; i < Closes; ++i)
        s += "closepath\n";
    return s;
}

} // namespace

// Each "closepath" repeats every point of its path, so a small file could
// ask for work with the square of its size: past a million points the file
// is refused, by name, before the frame is stored.
TEST(VecFrame, OutlineBeyondTheLimitOfPointsIsRefusedByName)
{
    const struct {
        std::string Eps;
        bool Refused;
    } cases[] = {
        {PathClosedOften(999, 1000), false},    // exactly a million points
        {PathClosedOften(999, 1001), true},
        {PathClosedOften(1000, 1000), true},
        {[] {   // the line and the close repeated: 1,415 times, 31 KB
             std::string s = "0 0 moveto\n";
             for (int i = 0; i < 1415; ++i)
                 s += "1 1 rlineto\nclosepath\n";
             return s;
         }(),
         true},
    };
    for (const auto& c : cases) {
        TempProgramFolder f;
        WriteEps(f, "big.eps", c.Eps);
        TMemoryMemo memo;
        if (!c.Refused) {
            EXPECT_EQ(CheckVecFrame(PicDir(f), memo), "vec x1:0,y1:256;x9:999,y9:256");
            continue;
        }
        try {
            CheckVecFrame(PicDir(f), memo);
            ADD_FAILURE() << "not refused";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message().find("\"" + f.Native("pic/big.eps") + "\" holds more than 1000000 points"),
                      std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(GetSysSetting("q_vx1"), "");
    }
}

// The outlines that count are those the listing of plain files gives, each
// by the name it lists, however the check comes to know them.
TEST(VecFrame, OnlyListedOutlinesCount)
{
    TempProgramFolder f;
    const char* const far = "200 0 moveto\nclosepath\n";   // would widen the frame to 200, 256
    WriteEps(f, "a.eps", "10 20 moveto\n5 0 rlineto\nclosepath\n");
    WriteEps(f, "中.eps", "50 250 moveto\nclosepath\n");
    // Left out: read-only, hidden, a folder, a pipe (never opened: that
    // would wait), a link to a read-only outline.
    WriteEps(f, "locked.eps", far);
    ::chmod(f.Native("pic/locked.eps").c_str(), 0444);
    WriteEps(f, ".hidden.eps", far);
    MakeDirNative(f.Native("pic/dir.eps"));
    WriteEps(f, "dir.eps/inner.eps", far);
    ASSERT_EQ(::mkfifo(f.Native("pic/pipe.eps").c_str(), 0644), 0);
    MakeDirNative(f.Native("elsewhere"));
    WriteNative(f.Native("elsewhere/locked.eps"), far);
    ::chmod(f.Native("elsewhere/locked.eps").c_str(), 0444);
    ASSERT_EQ(::symlink("../elsewhere/locked.eps", f.Native("pic/zlocked.eps").c_str()), 0);
    // Listed: a link to an outline, and a link that leads nowhere (no points).
    WriteNative(f.Native("elsewhere/far.eps"), "100 100 moveto\nclosepath\n");
    ASSERT_EQ(::symlink("../elsewhere/far.eps", f.Native("pic/zlink.eps").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere/none.eps", f.Native("pic/gone.eps").c_str()), 0);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        SysEnv.LogCounter = 0;
        TMemoryMemo memo;
        EXPECT_EQ(CheckVecFrame(PicDir(f), memo), "vec x1:10,y1:6;x9:100,y9:236");
        // a, gone, zlink and the GBK name, then the summary.
        EXPECT_EQ(SysEnv.LogCounter, 4);
    }
}
