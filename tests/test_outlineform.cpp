// What the stages that read outlines do with outlines the tracer did not
// write: too large ones, and lines outside the tracer's form.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "pipeline/EpsForm.h"
#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// A file of Size bytes that takes no room on the disk.
void WriteSparse(const std::string& Path, off_t Size)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << Path;
    EXPECT_EQ(::ftruncate(fd, Size), 0);
    ::close(fd);
}

} // namespace

// The frame check takes the bound that every outline read has, refusing a
// larger file by name before reading it, so that memory stays bounded.
TEST(OutlineBound, TheFrameCheckRefusesAnOutlineBeyondTheBoundByName)
{
    const struct {
        off_t size;
        bool refused;
    } cases[] = {{static_cast<off_t>(kMaxOutlineFileBytes), false},
                 {static_cast<off_t>(kMaxOutlineFileBytes) + 1, true},
                 {off_t{3} << 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempProgramFolder f;
        WriteNative(f.Native("pic/a.eps"), "10 20 moveto\n5 0 rlineto\nclosepath\n");
        WriteSparse(f.Native("pic/huge.eps"), c.size);
        ChildLimits limits;
        limits.ExtraAddressSpace = 256LL << 20;
        const std::string got = RunInChild(limits, [&] {
            TMemoryMemo memo;
            return CheckVecFrame(f.Win() + "pic\\", memo);
        });
        if (c.refused)
            EXPECT_EQ(got, "exception: Cannot read file \"" + f.Native("pic/huge.eps") +
                               "\": it holds more than 64000000 bytes, more than a file of its kind can need");
        else
            EXPECT_EQ(got, "vec x1:10,y1:236;x9:15,y9:236");
    }
}

TEST(OutlineForm, TheLinesThePotraceOfTheTracerWrites)
{
    const struct {
        const char* line;
        bool tracers;
    } cases[] = {
        {"%!PS-Adobe-3.0 EPSF-3.0", true},
        {"%%BoundingBox: 0 0 256 256", true},
        {"save", true},
        {"1.000000 1.000000 scale", true},
        {"0 setgray", true},
        {"64 192 moveto", true},
        {"-1 -2 2 -4 3 -2 rcurveto", true},
        {"0 -32 rlineto", true},
        {"closepath", true},
        {"  fill  ", true},
        {"", true},
        {"10.5 -20.25 moveto", true},   // a finer unit
        {"10 20 moveto 5 0 rlineto", false},
        {"moveto", false},
        {"10 moveto", false},
        {"1 2 3 4 5 rcurveto", false},
        {"/p { moveto } def", false},
        {"10 20 MoveTo", false},
        {"1 1 RLINETO", false},
        {"10\t20 moveto", false},
        {"1e3 0 rlineto", false},
        {".5 0 rlineto", false},
        {"5. 0 rlineto", false},
        {"+5 0 rlineto", false},
        {"% 10 20 moveto", false},
        {"*", false},
        {"10 20 lineto", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTracerEpsLine(c.line), c.tracers) << c.line;
}

// Both stages that read outlines name the files that hold other lines in
// one pane line: the count and the first five, each with its first such
// line. The tracer's own files are not named.
TEST(OutlineForm, TheStagesNameTheOutlinesOutsideTheTracersForm)
{
    const std::string tracers = ReadNative(KQ_TEST_DATA_DIR "/eps/square.eps");
    const std::vector<std::pair<std::string, std::string>> outlines = {
        {"a", tracers},
        {"b", "%!PS-Adobe-3.0 EPSF-3.0\n10 20 moveto 5 0 rlineto 0 5 rlineto closepath\n"},
        {"c", "moveto\n5 0 rlineto\nclosepath\n"},
        {"d", "/p { 5 0 rlineto } def\n10 20 moveto\np\nclosepath\n"},
        {"e", "10 20 MoveTo\r\n\r\n1 1 RLINETO\r\nclosepath\r\n"},
        {"f", "10 20 moveto\n5 0 rlineto\nclosepath\n"},
        {"g", "% drawn by hand, moveto and all\n10 20 moveto\n5 0 rlineto\nclosepath\n"},
        {"h", "10 20 moveto\n1\t1 rlineto\nclosepath\n"},
    };
    const std::string named = "outlines with lines the tracer does not write, read by the outline reader's rules "
                              "(check them, or trace their pictures again): 6 (b.eps line 2, c.eps line 1, "
                              "d.eps line 1, e.eps line 1, g.eps line 1, ...)";
    TempProgramFolder f;
    std::string table;
    for (const auto& [name, text] : outlines) {
        WriteNative(f.Native("pic/" + name + ".eps"), text);
        table += "1=x," + name + "," + name + ",t\r\n";
    }
    WriteNative(f.Native("tool/kq2012gdat.dat"), table);
    WriteNative(f.Native("tool/kq2012gtbl.dat"), "<head/>\r\n");
    for (const char* stage : {"frame check", "TTX stage"}) {
        SCOPED_TRACE(stage);
        TMemoryMemo memo;
        if (std::string(stage) == "frame check")
            CheckVecFrame(f.Win() + "pic\\", memo);
        else
            WriteTtx("data\\kq2012.ttx", memo);
        int lines = 0;
        for (const std::string& l : memo.Lines.Lines())
            if (l.find("the tracer does not write") != std::string::npos) {
                ++lines;
                EXPECT_EQ(l, named);
            }
        EXPECT_EQ(lines, 1);
    }
}
