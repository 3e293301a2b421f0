// The font's naming values: kept in the settings store, shown in the main
// window and filled into the table template of the TTX document.
#include <cstring>
#include <string>

#include "pipeline/GlyphPipeline.h"
#include "pipeline/XmlText.h"
#include "platform/CodePage.h"
#include "toolkit/mq3sys.h"

namespace {

// A Latin value: specials escaped and every double-byte character written
// as a character reference, like the Chinese values, but nothing trimmed.
// Control bytes are dropped: XML has no room for them.
std::string LatinXml(const std::string& S)
{
    const std::u16string W = AnsiToWide(WithoutControlBytes(S));
    std::string R;
    for (char16_t u : W) {
        const std::string Ch = WideToAnsi(std::u16string_view(&u, 1));
        if (Ch.size() == 1)
            R += XmlSpecialsEscaped(Ch);
        else if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            R += '?';   // no character that XML may refer to
        else
            R += "&#" + std::to_string(static_cast<unsigned>(u)) + ";";
    }
    return R;
}

// The escaping of the specials leaves the blanks and commas at the ends
// where they were, so the trimming of the entity routine is unchanged.
std::string ChineseXml(const std::string& S)
{
    return StrToHtmlEntities(XmlSpecialsEscaped(WithoutControlBytes(S)));
}

// Name ID 6 must be a PostScript name: printable ASCII without blanks and
// without the ten characters PostScript reserves, at most 63 characters.
std::string PostScriptNameOf(const std::string& S)
{
    std::string R;
    for (char c : S) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126 || std::strchr("[](){}<>/%", c) != nullptr)
            continue;
        R += c;
        if (R.size() == 63)
            break;
    }
    return R.empty() ? std::string("KQ2012-Regular") : R;
}

} // namespace

TTtfNamRec ReadTtfNames()
{
    TTtfNamRec R;
    R.nam = GetSysSetting("nam");
    R.cnam = GetSysSetting("cnam");
    R.subNam = GetSysSetting("subNam");
    R.ver = GetSysSetting("ver");
    R.autor = GetSysSetting("autor");
    R.cautor = GetSysSetting("cautor");
    R.url = GetSysSetting("url");

    R.psNam = PostScriptNameOf(R.nam);
    R.fid = R.nam + " " + R.subNam;
    R.cfid = R.cnam + " " + R.subNam;
    R.nam9 = R.autor + ":" + R.nam + "," + R.subNam;
    R.cnam9 = R.cautor + ":" + R.cnam + "," + R.subNam;
    R.cpy = "copyrighy By " + R.autor + " 2012," + R.url;
    R.ccpy = "copyrighy By " + R.cautor + " 2012," + R.url;
    return R;
}

void SaveTtfNames(const TTtfNamRec& R)
{
    SetSysSetting("nam", R.nam);
    SetSysSetting("cnam", R.cnam);
    SetSysSetting("subNam", R.subNam);
    SetSysSetting("ver", R.ver);
    SetSysSetting("autor", R.autor);
    SetSysSetting("cautor", R.cautor);
    SetSysSetting("url", R.url);
}

std::string FillNamePlaceholders(TStrings& Template)
{
    const TTtfNamRec R = ReadTtfNames();
    std::string T = Template.Text();

    // The order matters: a later placeholder is also found inside values
    // inserted before it.
    T = ReplaceStr(T, "<q_nam>", LatinXml(R.nam));
    T = ReplaceStr(T, "<q_subNam>", LatinXml(R.subNam));
    T = ReplaceStr(T, "<q_autor>", LatinXml(R.autor));
    T = ReplaceStr(T, "<q_ver>", LatinXml(R.ver));
    T = ReplaceStr(T, "<q_url>", LatinXml(R.url));
    T = ReplaceStr(T, "<q_nam9>", LatinXml(R.nam9));
    T = ReplaceStr(T, "<q_psNam>", LatinXml(R.psNam));
    T = ReplaceStr(T, "<q_fid>", LatinXml(R.fid));
    T = ReplaceStr(T, "<q_cpy>", LatinXml(R.cpy));
    T = ReplaceStr(T, "<q_cnam>", ChineseXml(R.cnam));
    T = ReplaceStr(T, "<q_cnam9>", ChineseXml(R.cnam9));
    T = ReplaceStr(T, "<q_cfid>", ChineseXml(R.cfid));
    T = ReplaceStr(T, "<q_ccpy>", ChineseXml(R.ccpy));
    T = ReplaceStr(T, "<q_cautor>", ChineseXml(R.cautor));

    Template.SetText(T);
    return T;
}
