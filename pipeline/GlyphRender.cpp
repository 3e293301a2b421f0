// The picture stage: every glyph of the table drawn into a 256 x 256 picture.
#include <string>
#include <utility>
#include <vector>

#include "pipeline/GlyphDrawAhead.h"
#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {

const char* const kNoDrawing = "<nil>";

} // namespace

// A picture name from the table becomes part of a file name; it must stay a
// plain name inside the picture folder. Checked by character, since a GBK
// trail byte may equal "\" or "|". An empty name or one with a leading dot
// would make a hidden file here, which the delete step and the frame check
// never see. The file name must also fit the file system (255 bytes of
// UTF-8 on Linux) with its extension, and with the "_" and five letters that
// the picture writer adds when the name is taken.
bool IsPlainFileName(const std::string& Name)
{
    constexpr size_t kNameMax = 255;
    constexpr size_t kTail = sizeof("_abcde.bmp") - 1;
    if (Name.empty() || Name[0] == '.' || Name.find("..") != std::string::npos)
        return false;
    // Bytes that start no GBK character would name another file ("?").
    std::string native;
    if (Name.size() > kNameMax || !AnsiToUtf8Exact(Name, native) || native.size() + kTail > kNameMax)
        return false;
    for (char16_t ch : AnsiToWide(Name)) {
        if (ch < 0x20 || ch == 0x7F)
            return false;
        switch (ch) {
        case u'\\': case u'/': case u':': case u'*': case u'?':
        case u'"': case u'<': case u'>': case u'|':
            return false;
        default:
            break;
        }
    }
    return true;
}

void RequireGlyphTable()
{
    const std::string name = SysEnv.AppDir + "tool\\kq2012gdat.dat";
    TStringList table;
    LoadListFile(name, table, 1);
    if (table.Count() == 0)
        throw EFOpenError("The glyph table \"" + DisplayPath(name) +
                          "\" is missing or holds no glyph line; no picture was deleted.");
}

void PrepareBitmap32(TBitmap32& Bmp, int ClearIt)
{
    Bmp.PenColor = 0xFF000000;
    Bmp.Canvas.BrushStyle = bsClear;
    Bmp.Canvas.PenStyle = psSolid;
    Bmp.Canvas.PenColor = 0x000000;   // clBlack
    Bmp.Canvas.PenWidth = 1;
    if (ClearIt == 1)
        Bmp.Clear(0xFFFFFFFF);
}

void ResetBitmap32(TBitmap32& Bmp, int W, int H)
{
    Bmp.SetSize(W < 0 ? 0 : W, H < 0 ? 0 : H);
    PrepareBitmap32(Bmp, 1);
}

void RenderGlyphPics(const std::string& PicDir, const std::string& FontName, TMemo& Memo)
{
    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);

    const int x0 = GetSysSettingInt("q_x0");
    const int y0 = GetSysSettingInt("q_y0");
    const int size = GetSysSettingInt("q_size");

    {
        // The texts to draw, as far as the lines read: a line that raises
        // does so below, in its turn, after the glyphs before it are saved.
        std::vector<std::string> texts;
        try {
            for (int i = 0; i < table.Count(); ++i) {
                TTtfGSgn g = ParseGlyphSign(table[i]);
                if (g.Text != kNoDrawing)
                    texts.push_back(std::move(g.Text));
            }
        } catch (const Exception&) {
        }
        // Drawn on worker threads; saved here, in table order, with the log.
        GlyphDrawAhead pictures(std::move(texts), FontName, size, x0, y0);
        size_t drawn = 0;

        for (int i = 0; i < table.Count(); ++i) {
            const TTtfGSgn g = ParseGlyphSign(table[i]);
            LogToMemo(g.GlyphName + "," + g.Text, 100, Memo);
            if (g.Text == kNoDrawing)
                continue;
            const size_t picture = drawn++;   // drawn whether or not it is saved
            if (!IsPlainFileName(g.PicName)) {
                LogToMemo("skip glyph " + g.IndexText + " " + g.GlyphName + ": picture name " +
                              QuoteForMessage(g.PicName) + " is not a plain file name",
                          -1, Memo);
                continue;
            }
            SaveGraphicFile(PicDir + g.PicName + ".bmp", pictures.Take(picture));
        }
    }

    CheckPicFrame(PicDir, Memo);
}
