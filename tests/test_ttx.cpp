#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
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

std::string Document(const TempProgramFolder& F) { return ReadNative(F.Native("data/kq2012.ttx")); }

const char* const kSquareEps = "%!PS-Adobe-3.0 EPSF-3.0\n10 20 moveto\n5 0 rlineto\n0 -10 rlineto\nclosepath\n";

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<ttFont sfntVersion=\"\\x00\\x01\\x00\\x00\" ttLibVersion=\"2.0b1\">\r\n\r\n";

} // namespace

TEST(WriteTtx, WholeDocumentLayout)
{
    TempProgramFolder f;
    SysSettings->Add("nam=Kq");
    WriteNative(f.Native("tool/kq2012gtbl.dat"), "  <name>  \r\n*\r\n\r\n<namerecord><q_nam></namerecord>\r\n");
    WriteTable(f, {"1=x,uni0041,uni0041,A", "2=x,uni4E00,uni4E00,yi"});
    WritePicture(f, "uni0041", 10, 100);
    WriteEps(f, "uni0041", kSquareEps);
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);

    const std::string g1 =
        "<TTGlyph name=\"uni0041\" xMin=\"10\" yMin=\"10\" xMax=\"15\" yMax=\"20\">\r\n"
        "<contour>\r\n"
        "<pt x=\"10\" y=\"20\" on=\"1\"/>\r\n"
        "<pt x=\"15\" y=\"20\" on=\"1\"/>\r\n"
        "<pt x=\"15\" y=\"10\" on=\"1\"/>\r\n"
        "</contour>\r\n"
        "<instructions><assembly>\r\n"
        "</assembly></instructions>\r\n"
        "</TTGlyph>\r\n";
    const std::string expected =
        kHeader + "<name>\r\n<namerecord>Kq</namerecord>\r\n\r\n\r\n\r\n" +
        "<GlyphOrder>\r\n<GlyphID id=\"1\" name=\"uni0041\"/>\r\n<GlyphID id=\"2\" name=\"uni4E00\"/>\r\n"
        "\r\n</GlyphOrder>\r\n\r\n\r\n"
        "<vmtx>\r\n<mtx name=\"uni0041\" height=\"256\" tsb=\"0\"/>\r\n<mtx name=\"uni4E00\" height=\"256\" tsb=\"0\"/>\r\n"
        "\r\n</vmtx>\r\n\r\n\r\n"
        "<hmtx>\r\n<mtx name=\"uni0041\" width=\"110\" lsb=\"10\"/>\r\n<mtx name=\"uni4E00\" width=\"256\" lsb=\"0\"/>\r\n"
        "\r\n</hmtx>\r\n\r\n\r\n"
        "<glyf>\r\n" + g1 + "\r\n\r\n<TTGlyph name=\"uni4E00\"/>\r\n\r\n</glyf>\r\n</ttFont>\r\n";
    EXPECT_EQ(Document(f), expected);
    // The log names the document as it was passed.
    EXPECT_EQ(memo.Lines.Lines(), (std::vector<std::string>{"init data...", "", "write data...", "data\\kq2012.ttx"}));
    EXPECT_FALSE(ExistsNative(f.Native("data/kq2012.ttx.tmp")));
}
