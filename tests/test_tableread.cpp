// The glyph table as the stages read it: glyph lines, the lines that are no
// glyphs, and the refusals, each naming the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "pipeline/GlyphTableRead.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

TEST(ReadGlyphTable, GlyphLinesAndTheLinesThatAreNone)
{
    TempProgramFolder f;
    // Line breaks of every kind count as lines; empty lines and "*" are no
    // lines at all.
    WriteNative(f.Native("tool/kq2012gdat.dat"),
                std::string("0000=0000,.notdef,,<nil>\r\n\r\n*\r\n# note\n 13 =002C,uni002C,uni002C,,\r"
                            "x1=a,b,c,d\r\n7=f,uni0020\r\n0\0=\0a\0,\0b\0,\0c\0,\0d\0\r\n  -5=a,b,c,  \r\n",
                            126));
    TStringList glyphs;
    TFirstNames none;
    ReadGlyphTable(f.Win() + "tool\\kq2012gdat.dat", glyphs, none, "nothing done.");
    EXPECT_EQ(glyphs.Lines(),
              (std::vector<std::string>{"0000=0000,.notdef,,<nil>", "13 =002C,uni002C,uni002C,,", "-5=a,b,c,"}));
    EXPECT_EQ(none.Text(), "4 (line 4 \"# note\", line 6 \"x1=a,b,c,d\", line 7 \"7=f,uni0020\", "
                           "line 8 \"0\\x00=\\x00a\\x00,\\x00b\\x00,\\x00c\\x00,\\x00...\")");
}

// The TTX stage reads the table as the picture stage does: the lines that
// are no glyphs are not in the document, and one pane line names them.
TEST(ReadGlyphTable, TheTtxStageSkipsTheLinesThatAreNoGlyphs)
{
    TempProgramFolder f;
    WriteNative(f.Native("tool/kq2012gdat.dat"), "1=x,a,a,t\r\n# a note\r\nnotes, more notes\r\n2=x,b,b,t\r\n");
    WriteNative(f.Native("tool/kq2012gtbl.dat"), "<head/>\r\n");
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    const std::string doc = ReadNative(f.Native("data/kq2012.ttx"));
    const size_t order = doc.find("<GlyphOrder>");
    ASSERT_NE(order, std::string::npos);
    EXPECT_EQ(doc.substr(order, doc.find("</GlyphOrder>") - order),
              "<GlyphOrder>\r\n<GlyphID id=\"1\" name=\"a\"/>\r\n<GlyphID id=\"2\" name=\"b\"/>\r\n\r\n");
    int named = 0;
    for (const std::string& l : memo.Lines.Lines())
        named += l == "glyph table lines that are no glyph, skipped: 2 (line 2 \"# a note\", line 3 \"notes, more notes\")";
    EXPECT_EQ(named, 1);
}

// Names the table repeats are told in one line however many there are.
TEST(ReadGlyphTable, TheTtxStageNamesRepeatedGlyphNamesInOneLine)
{
    TempProgramFolder f;
    std::string table;
    for (int i = 0; i < 4000; ++i)
        table += std::to_string(i) + "=x,g" + std::to_string(i % 2000) + ",p,<nil>\r\n";
    WriteNative(f.Native("tool/kq2012gdat.dat"), table);
    WriteNative(f.Native("tool/kq2012gtbl.dat"), "<head/>\r\n");
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    int named = 0;
    for (const std::string& l : memo.Lines.Lines())
        named += l.find("duplicate glyph name") != std::string::npos;
    EXPECT_EQ(named, 1);
    EXPECT_LT(memo.Lines.Count(), 60);
}
