/*
 * Fills the wide character constants at start-up and empties every constant at shutdown.
 * InitStrFuncsConsts copies three texts declared in the header, then writes the box-drawing groups
 * and sets. DoneStrFuncsConsts clears the wide and narrow constants alike.
 */
#include "toolkit/StrFuncs2012.h"

#include "toolkit/mq3sys_strings.h"

std::u16string FullWidthChars;
std::u16string AsciiPunctChars, ChinesePunctChars;
std::u16string BoxDrawGroups[11];
std::u16string BoxDoubleChars, BoxHeavyChars, BoxLightChars;

std::string Base64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
std::string Utf7DirectChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";
std::string Utf7OptionalChars = "!\"#$%&*;<=>@[]^_`{|}";
std::string Utf7SpaceChars = "\t\r\n ";
std::string UrlSchemePrefixes[6] = {"http://", "ftp://", "news:", "mailto:", "https://", "telnet:"};

std::vector<std::u16string> WideStrArray;
std::u16string WideStrText1, WideStrText2;

void InitStrFuncsConsts()
{
    FullWidthChars = FullWidthText;
    AsciiPunctChars = AsciiPunctText;
    ChinesePunctChars = ChinesePunctText;

    // By shape: horizontal, vertical, the four corners, the four junctions,
    // the cross; light and heavy lines with their dashed forms together.
    BoxDrawGroups[0] = u"─━┄┅┈┉";
    BoxDrawGroups[1] = u"│┃┆┇┊┋";
    BoxDrawGroups[2] = u"┌┍┎┏";
    BoxDrawGroups[3] = u"┐┑┒┓";
    BoxDrawGroups[4] = u"└┕┖┗";
    BoxDrawGroups[5] = u"┘┙┚┛";
    BoxDrawGroups[6] = u"├┝┞┟┠┡┢┣";
    BoxDrawGroups[7] = u"┤┥┦┧┨┩┪┫";
    BoxDrawGroups[8] = u"┬┭┮┯┰┱┲┳";
    BoxDrawGroups[9] = u"┴┵┶┷┸┹┺┻";
    BoxDrawGroups[10] = u"┼┽┾┿╀╁╂╃╄╅╆╇╈╉╊╋";

    BoxDoubleChars = u"═║╔╗╚╝╠╣╦╩╬";
    BoxHeavyChars = u"━┃┏┓┗┛┣┫┳┻╋";
    BoxLightChars = u"─│┌┐└┘├┤┬┴┼";

    // Called only after every constant has been assigned.
    Randomize();
}

// Empties every string, group, prefix and the array, including the Base64 and UTF-7 alphabets and
// URL prefixes. InitStrFuncsConsts does not assign those narrow strings, so calling it again after
// this leaves them empty.
void DoneStrFuncsConsts()
{
    for (std::u16string* s : {&FullWidthChars, &AsciiPunctChars, &ChinesePunctChars, &BoxDoubleChars,
                              &BoxHeavyChars, &BoxLightChars, &WideStrText1, &WideStrText2})
        s->clear();
    for (auto& g : BoxDrawGroups)
        g.clear();
    for (std::string* s : {&Base64Chars, &Utf7DirectChars, &Utf7OptionalChars, &Utf7SpaceChars})
        s->clear();
    for (auto& p : UrlSchemePrefixes)
        p.clear();
    WideStrArray.clear();
}
