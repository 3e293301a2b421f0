// How far the glyphs reach: the ink frame of the pictures and the coordinate
// frame of the traced outlines of one folder, kept in the settings.
#include <string>

#include "pipeline/GlyphPipeline.h"
#include "toolkit/mq3sys.h"

namespace {

// The platform's Abs: the most negative integer stays as it is.
inline int AbsInt(int v) { return v < 0 ? static_cast<int>(0u - static_cast<unsigned>(v)) : v; }

// Stores the frame under KeyPrefix + x1, y1, x9, y9 (in that order), saves
// the settings, logs the summary and returns it.
std::string StoreFrame(const std::string& KeyPrefix, const std::string& Head, int X1, int Y1, int X9, int Y9,
                       TMemo& Memo)
{
    SetSysSetting(KeyPrefix + "x1", IntToStrTrim(X1));
    SetSysSetting(KeyPrefix + "y1", IntToStrTrim(Y1));
    SetSysSetting(KeyPrefix + "x9", IntToStrTrim(X9));
    SetSysSetting(KeyPrefix + "y9", IntToStrTrim(Y9));
    SaveSysSettings();

    const std::string summary = Head + " x1:" + IntToStrTrim(X1) + ",y1:" + IntToStrTrim(Y1) +
                                ";x9:" + IntToStrTrim(X9) + ",y9:" + IntToStrTrim(Y9);
    LogToMemo("\r\n" + summary, -1, Memo);
    return summary;
}

// Names of the plain files of Dir that hold Pattern, sorted, no repeats.
void ListMatchingFiles(const std::string& Dir, const std::string& Pattern, TStringList& Names)
{
    ListFolder(Dir, Names, 0);
    FilterList(Pattern, Names, 1);
}

} // namespace

std::string CheckPicFrame(const std::string& Dir, TMemo& Memo)
{
    TStringList names;
    TBitmap32 bmp;
    ListMatchingFiles(Dir, "bmp|png", names);

    int x1 = 999, y1 = 999, x9 = 0, y9 = 0;
    LogToMemo("\r\ncheck pic data...\r\n", -1, Memo);
    // The next log call makes the counter 0, so it follows the file index.
    SysEnv.LogCounter = -1;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        LogToMemo(IntToStrThousands(i) + "," + name, -50, Memo);
        LoadGraphicFile(Dir + name, bmp);
        int left = 0, top = 0, width = 0, height = 0;
        GetInkBox(bmp, left, top, width, height);
        x1 = VarMinOf(x1, left);
        x9 = VarMaxOf(x9, left + width);
        y1 = VarMinOf(y1, top);
        y9 = VarMaxOf(y9, top + height);
    }

    return StoreFrame("q_", "pic", x1, y1, x9, y9, Memo);
}

std::string CheckVecFrame(const std::string& Dir, TMemo& Memo)
{
    TStringList names;
    TStringList lines;
    TStringList contours;
    ListMatchingFiles(Dir, "eps", names);

    int x1 = 999, y1 = 999, x9 = 0, y9 = 0;
    LogToMemo("\r\ncheck vec data...\r\n", -1, Memo);
    SysEnv.LogCounter = -1;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        LogToMemo(IntToStrThousands(i) + "," + name, -100, Memo);
        LoadListFile(Dir + name, lines, 1);
        ParseEpsPath(lines, contours);
        PointListBounds(contours, x1, y1, x9, y9);
    }

    return StoreFrame("q_v", "vec", x1, y1, x9, y9, Memo);
}

void PointListBounds(const TStrings& Contours, int& MinX, int& MinY, int& MaxX, int& MaxY)
{
    TStringList points;
    for (int c = 0; c < Contours.Count(); ++c) {
        points.SetText(ReplaceStr(Contours[c], "#", "\r\n"));
        for (int p = 0; p < points.Count(); ++p) {
            std::string rest = points[p];
            const int x = AbsInt(SplitFirstInt(",", rest));
            const int y = AbsInt(SplitFirstInt(",", rest));
            MinX = VarMinOf(MinX, x);
            MaxX = VarMaxOf(MaxX, x);
            MinY = VarMinOf(MinY, y);
            MaxY = VarMaxOf(MaxY, y);
        }
    }
}
