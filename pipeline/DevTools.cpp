// The developer's tools behind the hidden test button: a glyph data table
// made from a plain glyph list by drawing each character, and a self-test of
// the character-code conversions.
#include <string>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {
const char* const kGlyphListFile = "d:\\00t\\n01.txt";
constexpr int kSurfaceSize = 256;
constexpr int kSurfaceFontSize = 150;
constexpr TColor32 kWhite = 0x00FFFFFF;

TMemo& SelfTestMemo()
{
    // Without a window the lines go nowhere in particular.
    static TMemoryMemo spare;
    return MainWindowMemo ? *MainWindowMemo : spare;
}
} // namespace

void MakeGlyphDataTable()
{
    // A missing list would leave the list empty and replace the table made
    // last time with nothing.
    if (!FileExists(kGlyphListFile))
        throw EFOpenError("The glyph list \"" + DisplayPath(kGlyphListFile) +
                          "\" is missing; the glyph table made from it stays as it was.");
    TBitmap32 surface;
    TStringList list;
    LoadListFile(kGlyphListFile, list, 1);
    ResetBitmap32(surface, kSurfaceSize, kSurfaceSize);
    // The font's name stays the default of a new font.
    surface.Font.Size = kSurfaceFontSize;

    for (int i = 0; i < list.Count(); ++i) {
        TTtfGSgn g = ParseGlyphSign(list[i]);
        if (g.GlyphName.find("uni") != std::string::npos) {
            const std::string hex = ReplaceStr(g.GlyphName, "uni", "");
            g.Text = HexToWideStr(hex);
            surface.Clear(kWhite);
            surface.Textout(10, 10, g.Text);
            g.PicName = g.GlyphName;
            if (CountPixelsNotGray(surface, 255) == 0) {
                g.Text = "<nil>";
                g.PicName = "";
            }
        }
        list[i] = g.IndexText + "=" + g.Field2 + "," + g.GlyphName + "," + g.PicName + "," + g.Text;
    }
    SaveListFile(ChangeFileExtStr(kGlyphListFile, "c.txt"), list, 1);
}

void RunSelfTest()
{
    TMemo& memo = SelfTestMemo();
    LogToMemo("tst", 1, memo);
    LogToMemo(StrToHtmlEntities(U8("墨岚2012设计体sjt001")), 1, memo);
    const std::string s = U8("，。：=‘。2012设计体sjt001");
    LogToMemo(s + "\r\n" + StrToHtmlEntities(s), 1, memo);
    LogToMemo(s + "\r\n" + StrToHexCodes(s), 1, memo);
    LogToMemo("01ce," + HexToWideStr("01ce"), 1, memo);
    LogToMemo("203b," + HexToWideStr("203b"), 1, memo);
    MakeGlyphDataTable();
    LogToMemo("\r\n\r\ntst ok", 1, memo);
}
