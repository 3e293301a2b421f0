#pragma once
// The font build pipeline's stage routines.
#include <set>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/GR32.h"
#include "platform/Types.h"
#include "toolkit/mq3sys_types.h"

// Glyph data table
TTtfGSgn ParseGlyphSign(const std::string& Line);

// EPS outlines and contour strings
void ParseEpsPath(const TStrings& Lines, TStrings& Contours);
int SimplifyPointList(TStrings& Points);

// Ink measurement
int ColorGray(TColor Color);
int Color32Gray(TColor32 Color);
void GetBitmap32Size(const TBitmap32& Bmp, int& Width, int& Height);
int FindInkEdge(const TBitmap32& Bmp, uint8_t Side);
void GetInkRect(const TBitmap32& Bmp, TRect& R);
void GetInkBox(const TBitmap32& Bmp, int& Left, int& Top, int& Width, int& Height);
int CountPixelsNotGray(const TBitmap32& Bmp, int Gray);
// The ink box of the picture file Name as LoadGraphicFile and GetInkBox give
// it, with their errors, without a 32-bit copy of a large picture; true when
// the picture holds ink.
bool GetPictureInkBox(const std::string& Name, int& Left, int& Top, int& Width, int& Height);

// Frame checks
std::string CheckPicFrame(const std::string& Dir, TMemo& Memo);
std::string CheckVecFrame(const std::string& Dir, TMemo& Memo);
void PointListBounds(const TStrings& Contours, int& MinX, int& MinY, int& MaxX, int& MaxY);

// Glyph pictures
void PrepareBitmap32(TBitmap32& Bmp, int ClearIt);
void ResetBitmap32(TBitmap32& Bmp, int W, int H);
// A picture base name that makes a file inside the picture folder.
bool IsPlainFileName(const std::string& Name);
// Raises a file-open error naming the glyph table when it is missing or holds
// no line: the picture button then deletes nothing.
void RequireGlyphTable();
// Raises a conversion error naming the settings file and the key when a
// rendering setting is no integer: checked before any picture is deleted.
void RequireRenderSettings();
// The glyph table's picture names that make plain files; none without a
// table.
std::set<std::string> TablePictureNames();
// Deletes the old pictures and outlines of the glyph table's picture names
// (and the names the picture writer took when one was taken); whatever else
// the folder holds stays. Gives the number that could not be deleted.
int DeleteGlyphPictures(const std::string& PicDir, TMemo& Memo);
// The question before the picture stage, naming the folder it empties (the
// folder a link there leads to).
std::string DeletePicturesQuestion(const std::string& PicDir);
void RenderGlyphPics(const std::string& PicDir, const std::string& FontName, TMemo& Memo);

// Naming values
TTtfNamRec ReadTtfNames();
void SaveTtfNames(const TTtfNamRec& R);
std::string FillNamePlaceholders(TStrings& Template);

// TTX document
// A vertical form that the source font substitutes for the character of a
// table glyph in vertical text: a glyph of its own in the built font, its
// picture drawn from the source's glyph.
struct TVerticalGlyph {
    std::string GlyphName, PicName;   // the table glyph's + ".vert"
    std::string BaseName, Text;       // the table glyph's name and text
    unsigned Glyph = 0;               // in the source font
    std::vector<std::string> Features;   // vert, vrt2
};
class FontMeasure;
// The vertical forms of the table's characters in the font, in table order,
// and the scripts that take them.
std::vector<TVerticalGlyph> VerticalGlyphsOf(const TStrings& Table, const FontMeasure& Font,
                                             std::vector<std::string>* Scripts = nullptr);
void WriteTtx(const std::string& TtxName, TMemo& Memo);
std::string BuildGlyphTableLines(int Mode, const TStrings& Table);
std::string GlyfEntry(const std::string& Line, const std::string& Ext);
std::string EpsToTTGlyph(const std::string& EpsFile, const std::string& GlyphName);
std::string ContoursToTTGlyph(const TStrings& Contours);
std::string ContourToXml(const TStrings& Points);

// Developer tools. MainWindowMemo is the main window's message pane, set
// by the window while it exists; the self-test writes to it.
extern TMemo* MainWindowMemo;
void MakeGlyphDataTable();
void RunSelfTest();

// A number of the settings that a stage needs; one that is no 32-bit
// integer ends the press naming the settings file and the key.
int StageSettingInt(const char* Key);

// The pictures' side in pixels, q_pic: 256 when the settings do not say;
// another value outside 64 ... 4096 ends the press naming the file and key.
constexpr int kDefaultPictureSide = 256, kMinPictureSide = 64, kMaxPictureSide = 4096;
int PictureSide();
// The font every stage measures and draws the glyphs with: q_font (a family
// name, or a font file's path with an optional ":index"), else "宋体".
std::string SourceFontName();
// Whether the picture stage fits the drawing size and origin to the source
// font's glyphs of the table (q_fit); by default when q_font names a font or
// the pictures are not of the side that the hand-set values were made for.
bool FitDrawing();

// Unit start and end
void InitGlyphUnit();
void DoneGlyphUnit();
