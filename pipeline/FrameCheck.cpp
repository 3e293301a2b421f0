// How far the glyphs reach: the ink frame of the pictures and the coordinate
// frame of the traced outlines of one folder, kept in the settings.
#include <string>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/PicReadAhead.h"
#include "toolkit/mq3sys.h"

namespace {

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
    PicReadAhead ahead(Dir);
    ListMatchingFiles(Dir, "bmp|png", names);
    // The helper reads nothing more once the order of the files is known.
    ahead.Stop();

    int x1 = 999, y1 = 999, x9 = 0, y9 = 0;
    LogToMemo("\r\ncheck pic data...\r\n", -1, Memo);
    // The next log call makes the counter 0, so it follows the file index.
    SysEnv.LogCounter = -1;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        LogToMemo(IntToStrThousands(i) + "," + name, -50, Memo);
        PicInkBox box{};
        if (!ahead.Find(name, box)) {
            LoadGraphicFile(Dir + name, bmp);
            GetInkBox(bmp, box.Left, box.Top, box.Width, box.Height);
        }
        x1 = VarMinOf(x1, box.Left);
        x9 = VarMaxOf(x9, box.Left + box.Width);
        y1 = VarMinOf(y1, box.Top);
        y9 = VarMaxOf(y9, box.Top + box.Height);
    }

    return StoreFrame("q_", "pic", x1, y1, x9, y9, Memo);
}

std::string CheckVecFrame(const std::string& Dir, TMemo& Memo)
{
    TStringList names;
    TContourSet contours;
    ListMatchingFiles(Dir, "eps", names);

    int x1 = 999, y1 = 999, x9 = 0, y9 = 0;
    LogToMemo("\r\ncheck vec data...\r\n", -1, Memo);
    SysEnv.LogCounter = -1;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        LogToMemo(IntToStrThousands(i) + "," + name, -100, Memo);
        // The file's lines read and their contours bounded, as the lines of
        // LoadListFile(Dir + name, lines, 1) through ParseEpsPath and
        // PointListBounds would be.
        ReadEpsFile(Dir + name, contours);
        WidenBounds(contours.Points.data(), contours.Points.size(), x1, y1, x9, y9);
    }

    return StoreFrame("q_v", "vec", x1, y1, x9, y9, Memo);
}
