// The picture stage: every glyph of the table drawn into a square picture.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/GlyphDrawAhead.h"
#include "pipeline/GlyphFit.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/GlyphTableRead.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/FontLookup.h"
#include "platform/FontMetrics.h"
#include "platform/RawFile.h"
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
    TFirstNames notGlyphs;
    ReadGlyphTable(name, table, notGlyphs, "no picture was deleted.");
    if (table.Count() == 0)
        throw EFOpenError("The glyph table \"" + DisplayPath(name) +
                          "\" is missing or holds no glyph line; no picture was deleted.");
    // More pictures than a font can take would only fill the disk.
    constexpr int kMaxGlyphs = 65535;
    if (table.Count() > kMaxGlyphs)
        throw EFOpenError("The glyph table \"" + DisplayPath(name) + "\" holds " + IntToStrTrim(table.Count()) +
                          " glyphs, more than the 65,535 a TrueType font can hold; no picture was deleted.");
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

namespace {

struct TRenderSettings {
    int X0 = 0, Y0 = 0, Size = 0;
};

TRenderSettings ReadRenderSettings()
{
    TRenderSettings r;
    r.X0 = StageSettingInt("q_x0");
    r.Y0 = StageSettingInt("q_y0");
    r.Size = StageSettingInt("q_size");
    return r;
}

// A glyph as a warning line names it: by name, or by index without one.
std::string GlyphForNote(const TTtfGSgn& G) { return G.GlyphName.empty() ? G.IndexText : G.GlyphName; }

bool HoldsIdeograph(const std::string& Text)
{
    for (char16_t ch : AnsiToWide(Text))
        if ((ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0xF900 && ch <= 0xFAFF) ||
            (ch >= 0xD840 && ch <= 0xD87F))
            return true;
    return false;
}

// Text made only of GBK characters; other bytes would be drawn as other
// characters.
bool IsGbkText(const std::string& Text)
{
    std::string native;
    return AnsiToUtf8Exact(Text, native);
}

// The comma's glyph: the name that maps "," in the font, or its usual name.
bool IsCommaName(const std::string& GlyphName) { return GlyphName == "uni002C" || GlyphName == "comma"; }

// The font the pictures are drawn from, as the pane names it.
std::string SourceFontLine(const std::string& FontName)
{
    FontChoice c;
    if (!DescribeSourceFont(FontName, c))
        return "source font: none installed for \"" + FontName + "\"";
    return "source font: \"" + Utf8ToAnsi(c.Family) + "\" " + Utf8ToAnsi(c.Style) + ", " + Utf8ToAnsi(c.File) +
           ", index " + IntToStrTrim(c.Index);
}

// The glyph table's shipped family names, which a build from another font
// should not carry.
bool ShippedFamilyNames()
{
    return GetSysSetting("nam") == "KQ Song" && GetSysSetting("cnam") == U8("墨岚宋体");
}

// The font that drew and the size, for the warnings about it.
std::string FontForMessage(const std::string& FontName, const TRenderSettings& S)
{
    std::string family, file;
    if (!DescribeFont(FontName, family, file))
        return "no installed font for \"" + FontName + "\", q_size=" + IntToStrTrim(S.Size);
    const int ppem = FaceFor(FontName)->PixelsPerEm(S.Size);
    return "font \"" + Utf8ToAnsi(family) + "\" (" + Utf8ToAnsi(file) + ") at q_size=" + IntToStrTrim(S.Size) +
           " (" + IntToStrTrim(ppem) + " px per em)";
}

} // namespace

void RequireRenderSettings()
{
    try {
        ReadRenderSettings();
        PictureSide();
        FitDrawing();
    } catch (const EConvertError& e) {
        throw EConvertError(e.Message() + "; no picture was deleted.");
    }
    // A font named by the user that opens nothing would only give blank
    // pictures.
    const std::string font = Trim(GetSysSetting("q_font"));
    if (!font.empty() && !FaceFor(font))
        throw EFOpenError("The settings file \"" + DisplayPath(AppFullPath(SysEnv.IniFile)) + "\", q_font=" + font +
                          ": no font file at that path opens, or fontconfig has no font at all; no picture was "
                          "deleted.");
}

std::set<std::string> TablePictureNames()
{
    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);
    std::set<std::string> own;
    for (int i = 0; i < table.Count(); ++i) {
        try {
            TTtfGSgn g = ParseGlyphSign(table[i]);
            if (IsPlainFileName(g.PicName)) {
                // and the pictures of the vertical forms drawn beside it
                own.insert(g.PicName + ".vert");
                own.insert(g.PicName + ".vrt2");
                own.insert(std::move(g.PicName));
            }
        } catch (const Exception&) {
        }
    }
    return own;
}

int DeleteGlyphPictures(const std::string& PicDir, TMemo& Memo)
{
    const std::set<std::string> own = TablePictureNames();
    // The picture folder may be a link to a folder of the user's own.
    return DeletePictureFiles(PicDir, Memo, [&own](const std::string& stem) {
        if (own.count(stem))
            return true;
        constexpr size_t kTaken = sizeof("_abcde") - 1;
        if (stem.size() <= kTaken || stem[stem.size() - kTaken] != '_')
            return false;
        for (size_t i = stem.size() - kTaken + 1; i < stem.size(); ++i)
            if (stem[i] < 'a' || stem[i] > 'z')
                return false;
        return own.count(stem.substr(0, stem.size() - kTaken)) > 0;
    });
}

std::string DeletePicturesQuestion(const std::string& PicDir)
{
    return U8("删除所有字模图片？ ") + "\n" + RealPathForMessage(PicDir);
}

void RenderGlyphPics(const std::string& PicDir, const std::string& FontName, TMemo& Memo)
{
    TStringList table;
    TFirstNames notGlyphs;
    ReadGlyphTable(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, notGlyphs, "no picture was drawn.");
    LogNotGlyphLines(notGlyphs, Memo);

    TRenderSettings settings = ReadRenderSettings();
    const int side = PictureSide();
    const bool fit = FitDrawing();
    auto drawable = [](const TTtfGSgn& g) { return g.Text != kNoDrawing && IsGbkText(g.Text); };

    {
        // The texts to draw, as far as the lines read: a line that raises
        // does so below, in its turn, after the glyphs before it are saved.
        std::vector<std::string> texts, saved;
        try {
            for (int i = 0; i < table.Count(); ++i) {
                TTtfGSgn g = ParseGlyphSign(table[i]);
                if (!drawable(g))
                    continue;
                if (IsPlainFileName(g.PicName))
                    saved.push_back(g.Text);
                texts.push_back(std::move(g.Text));
            }
        } catch (const Exception&) {
        }
        TDrawingFit fitted;
        const bool fitFound = fit && FitDrawingToPicture(saved, FontName, side, fitted);
        if (fitFound) {
            settings.Size = fitted.Size;
            settings.X0 = fitted.X0;
            settings.Y0 = fitted.Y0;
            SetSysSetting("q_size", IntToStrTrim(fitted.Size));
            SetSysSetting("q_x0", IntToStrTrim(fitted.X0));
            SetSysSetting("q_y0", IntToStrTrim(fitted.Y0));
            SetSysSetting("q_xsp", IntToStrTrim(fitted.Xsp));
            SetSysSetting("q_ysp", IntToStrTrim(fitted.Ysp));
        }
        // Drawn on worker threads; saved here, in table order, with the log.
        GlyphDrawAhead pictures(std::move(texts), FontName, settings.Size, settings.X0, settings.Y0, side);
        size_t drawn = 0;

        TFirstNames notGbk, notPlain, lacking, cut, renamed;
        long long farthest = 0;
        int ideographGlyphs = 0, ideographsLacking = 0, savedCount = 0;
        bool anyInk = false;
        std::string commaAt13, commaElsewhere;

        for (int i = 0; i < table.Count(); ++i) {
            const TTtfGSgn g = ParseGlyphSign(table[i]);
            LogToMemo(g.GlyphName + "," + g.Text, 100, Memo);
            if (g.Index == 13 && !IsCommaName(g.GlyphName))
                commaAt13 = g.IndexText + " " + g.GlyphName;
            else if (g.Index != 13 && IsCommaName(g.GlyphName) && commaElsewhere.empty())
                commaElsewhere = g.IndexText;
            if (g.Text == kNoDrawing)
                continue;
            if (!drawable(g)) {
                notGbk.Add(GlyphForNote(g));
                continue;
            }
            const size_t picture = drawn++;   // drawn whether or not it is saved
            if (!IsPlainFileName(g.PicName)) {
                notPlain.Add(g.IndexText + " " + g.GlyphName + ": " + ShortQuote(g.PicName));
                continue;
            }
            TTextReport found;
            const std::vector<uint8_t>* bits = nullptr;
            const TBitmap32& bmp = pictures.Take(picture, &found, &bits);
            const bool ideograph = HoldsIdeograph(g.Text);
            ideographGlyphs += ideograph;
            // A blank picture would give the character an empty glyph in
            // the font; without one, other fonts can show it.
            if (found.Missing > 0) {
                lacking.Add(GlyphForNote(g));
                ideographsLacking += ideograph;
                continue;
            }
            if (found.Reach > 0) {
                cut.Add(GlyphForNote(g));
                farthest = std::max(farthest, found.Reach);
            }
            anyInk = anyInk || found.Ink;
            ++savedCount;
            const std::string file = PicDir + g.PicName + ".bmp";
            if (NameTaken(AppFullPath(file)))
                renamed.Add(GlyphForNote(g));
            if (bits)
                SaveInkBitmap(file, bmp.Width(), bmp.Height(), *bits);
            else
                SaveGraphicFile(file, bmp);
        }

        // The source's vertical forms of the table's characters, each
        // drawn from its own glyph, placed as the characters are.
        {
            TBitmap32 form;
            ResetBitmap32(form, side, side);
            form.Font.Name = FontName;
            form.Font.Size = settings.Size;
            for (const TVerticalGlyph& v : VerticalGlyphsOf(table, FontMeasure(FontName))) {
                if (!IsPlainFileName(v.PicName))
                    continue;
                form.Clear(0x00FFFFFF);
                TTextReport found;
                form.GlyphOut(settings.X0, settings.Y0, v.Glyph, &found);
                if (found.Reach > 0) {
                    cut.Add(v.GlyphName);
                    farthest = std::max(farthest, found.Reach);
                }
                const std::string file = PicDir + v.PicName + ".bmp";
                if (NameTaken(AppFullPath(file)))
                    renamed.Add(v.GlyphName);
                SaveGraphicFile(file, form);
            }
        }

        // What the pictures were drawn from and at, before what needs a look.
        const std::string asked = Trim(GetSysSetting("q_font"));
        LogToMemo(SourceFontLine(FontName), -1, Memo);
        FontChoice choice;
        if (!asked.empty() && DescribeSourceFont(FontName, choice) && choice.Substituted)
            LogToMemo("fontconfig has no family \"" + asked + "\" (q_font) and gave \"" + Utf8ToAnsi(choice.Family) +
                          "\" instead: the pictures are drawn from it",
                      -1, Memo);
        if (fitFound)
            LogToMemo("drawing fitted to the table's glyphs in " + IntToStrTrim(side) + " x " + IntToStrTrim(side) +
                          " pictures: q_size=" + IntToStrTrim(fitted.Size) + " (" + IntToStrTrim(fitted.Ppem) +
                          " px per em, the built font's units per em), q_x0=" + IntToStrTrim(fitted.X0) +
                          ", q_y0=" + IntToStrTrim(fitted.Y0) + ", q_xsp=" + IntToStrTrim(fitted.Xsp) +
                          ", q_ysp=" + IntToStrTrim(fitted.Ysp),
                      -1, Memo);
        if (!asked.empty() && ShippedFamilyNames())
            LogToMemo("the built font will carry the shipped family name \"KQ Song\" / \"" + U8("墨岚宋体") +
                          "\": give it names of its own (nam, cnam) before compiling",
                      -1, Memo);
        if (!commaAt13.empty())
            LogToMemo("glyph " + commaAt13 + " draws a comma: the glyph with index 13 always draws \",\"" +
                          (commaElsewhere.empty() ? std::string()
                                                  : "; the comma at index " + commaElsewhere + " draws nothing"),
                      -1, Memo);
        if (notPlain.Count > 0)
            LogToMemo("glyphs whose picture name is not a plain file name, not drawn: " + notPlain.Text(), -1, Memo);
        if (notGbk.Count > 0)
            LogToMemo("glyphs whose text is not GBK, not drawn: " + notGbk.Text(), -1, Memo);
        if (lacking.Count > 0)
            LogToMemo("glyphs whose characters the font lacks, not drawn: " + lacking.Text(), -1, Memo);
        if (ideographGlyphs > 0 && ideographsLacking == ideographGlyphs)
            LogToMemo("the font lacks the table's ideographs: " + FontForMessage(FontName, settings), -1, Memo);
        if (cut.Count > 0)
            LogToMemo("glyphs cut off at the picture's edge: " + cut.Text() + ", up to " + std::to_string(farthest) +
                          " px past it",
                      -1, Memo);
        if (renamed.Count > 0)
            LogToMemo("glyphs whose picture name was taken, saved under another name: " + renamed.Text(), -1, Memo);
        if (savedCount > 0 && !anyInk)
            LogToMemo("no picture has ink: " + FontForMessage(FontName, settings) + ", origin q_x0=" +
                          IntToStrTrim(settings.X0) + ", q_y0=" + IntToStrTrim(settings.Y0),
                      -1, Memo);
    }

    CheckPicFrame(PicDir, Memo);
}
