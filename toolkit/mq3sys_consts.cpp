/*
 * Fills the start-up tables declared in the header, each by its own Init function, by overwriting
 * the globals; ClearSysConstTables later empties only the string tables and PvApp's strings.
 */
#include "toolkit/mq3sys_consts.h"

#include <string_view>

#include "platform/CodePage.h"
#include "toolkit/mq3sys_codes.h"
#include "toolkit/mq3sys_strings.h"

TNeighbourOffsets NeighbourOffsets;
TColor ColorTable[22] = {};
std::string PunctTable[101];
int PunctTableCount = 0;
std::string WidePunctList;
TPvApp PvApp;

namespace {

// N is deduced from both the table and the braced list, so an offset list whose length differs
// from its table does not compile.
template <size_t N>
void FillPoints(TPoint (&Table)[N], const int (&XY)[N][2])
{
    for (size_t i = 0; i < N; ++i)
        Table[i] = MakePoint(XY[i][0], XY[i][1]);
}

// One character an entry, from index First on.
void FillPunctEach(int First, std::u16string_view Chars)
{
    // Each UTF-16 unit becomes its own entry, so a call with k characters fills First to First + k
    // - 1.
    for (char16_t c : Chars)
        PunctTable[First++] = WideToAnsi(std::u16string_view(&c, 1));
}

} // namespace

void InitNeighbourOffsets()
{
    FillPoints(NeighbourOffsets.Block2x2Offsets, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    FillPoints(NeighbourOffsets.Block3x3Offsets,
               {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}});
    FillPoints(NeighbourOffsets.CentreNeighbourOffsets,
               {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}});
    FillPoints(NeighbourOffsets.Block2x2RingOffsets,
               {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}, {2, 2}, {-1, 2}});
}

void InitColorTable()
{
    static const TColor colors[22] = {
        0xFFFFFF, 0x000000, 0x0000FF, 0x008000, 0xFF0000, 0xFFFF00, 0x808080, 0x000080,
        0x00FF00, 0x00FFFF, 0xF0FBFF, 0x808080, 0xFF00FF, 0xC0C0C0, 0xA4A0A0, 0xC0DCC0,
        0x800000, 0x008080, 0x800080, 0xC0C0C0, 0xF0CAA6, 0x808000,
    };
    for (int i = 0; i < 22; ++i)
        ColorTable[i] = colors[i];
}

void InitPunctTable()
{
    // This literal holds 17 characters, filling 0 to 16; likewise 18 fill 18 to 35 and 54 fill 40
    // to 93, so the fixed indices set between the calls line up with them.
    FillPunctEach(0, u"：，＇！ア、。、《》－？；！·＂〃");
    PunctTable[17] = "";
    FillPunctEach(18, u"｀＇‘’“”〈〉〔〕．｜！…ˉ¨卍囧");
    PunctTable[36] = WideToAnsi(u"——");
    PunctTable[37] = WideToAnsi(u"\u3000");
    PunctTable[38] = WideToAnsi(u"～");
    PunctTable[39] = WideToAnsi(u" ㊣");
    FillPunctEach(40, u"【】⊙の︵︶★╲╱」「—∩▽ˇ『』≦≧●╭╮╰┛☆ヽの丄丅丗まㄖ﹖すでが丷丶灬乀乂卐丨乄阝乆乊乑りえたから乛");
    // User-defined characters of the code page have no Unicode text.
    PunctTable[94] = "\xFE\x5D";
    PunctTable[95] = "\xFE\x52";
    PunctTable[96] = WideToAnsi(u"═");
    PunctTable[97] = WideToAnsi(u"﹎");
    PunctTable[98] = "\xFE\x5E";
    PunctTable[99] = "\xFE\x75";
    PunctTableCount = 99;
}

std::string InitWidePunctList()
{
    static constexpr std::u16string_view chars =
        u"◇◆≮≯＝=┇◣◢▓◤┃｜！－—│、★（），。“”：；∷·［］｛｝〗〖《》‖～『』｜…¨【】■△☆○●◎□▲№§℃‰?¤〓"
        u"↓↑←→※＃＆＠＼︿＿￣―♂♀⊙∵∴";
    std::u16string w;
    for (char16_t c : chars) {
        // Characters whose code-page text is one byte, such as "=" and "?", are skipped; each kept
        // one is followed by ",", so "◇◆" gives "◇,◆,", and the trailing comma is trimmed below.
        if (IsSingleByteStr(WideToAnsi(std::u16string_view(&c, 1))))
            continue;
        w += c;
        w += u',';
    }
    WidePunctList = TrimCharBoth(WideToAnsi(w), ",");
    return WidePunctList;
}

void ClearSysConstTables()
{
    // ColorTable, NeighbourOffsets, PvApp's numbers and PunctTableCount keep their values.
    for (auto& p : PunctTable)
        p.clear();
    WidePunctList.clear();
    for (auto& t : PvApp.Texts)
        t.clear();
    for (auto& list : PvApp.Lists)
        for (auto& t : list)
            t.clear();
}
