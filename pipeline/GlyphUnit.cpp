/*
 * Keeps a counter for the unit's start-up and shut-down, and reads the picture stage's settings:
 * the picture side, the source font and the fit switch. A setting that is present but invalid
 * raises EConvertError through RefuseSetting, naming the settings file, the key and its value.
 */
#include "pipeline/GlyphPipeline.h"

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {
// The unit keeps two object references that nothing ever sets; shut-down
// releases them all the same.
int UnitCounter = 0;
void* UnitObject1 = nullptr;
void* UnitObject2 = nullptr;
} // namespace

void InitGlyphUnit() { ++UnitCounter; }

void DoneGlyphUnit()
{
    // Only the call that brings the count back to zero clears the references.
    if (--UnitCounter != 0)
        return;
    UnitObject1 = nullptr;
    UnitObject2 = nullptr;
}

int StageSettingInt(const char* Key) { return GetSysSettingWhole(Key); }

namespace {

[[noreturn]] void RefuseSetting(const char* Key, const std::string& Why)
{
    throw EConvertError("The settings file \"" + DisplayPath(AppFullPath(SysEnv.IniFile)) + "\", " + Key + "=" +
                        GetSysSetting(Key) + ": " + Why);
}

} // namespace

int PictureSide()
{
    // If no settings are loaded or q_pic is blank, the default side is used.
    if (!SysSettings || Trim(GetSysSetting("q_pic")).empty())
        return kDefaultPictureSide;
    const std::string v = Trim(GetSysSetting("q_pic"));
    // The size test comes before StrToIntZ in the chain, so a digit string of six or more
    // characters, such as "000512", is refused unconverted.
    if (!IsNumberStr(v) || v.size() > 5 || StrToIntZ(v) < kMinPictureSide || StrToIntZ(v) > kMaxPictureSide)
        RefuseSetting("q_pic", "the picture side must be a whole number of pixels from " +
                                   IntToStrTrim(kMinPictureSide) + " to " + IntToStrTrim(kMaxPictureSide) + ".");
    return StrToIntZ(v);
}

std::string SourceFontName()
{
    const std::string v = SysSettings ? Trim(GetSysSetting("q_font")) : std::string();
    return v.empty() ? U8("宋体") : v;
}

bool FitDrawing()
{
    const std::string v = SysSettings ? Trim(GetSysSetting("q_fit")) : std::string();
    if (v == "1")
        return true;
    if (v == "0")
        return false;
    // Any value other than "1" or "0" raises here instead of falling back to the default.
    if (!v.empty())
        RefuseSetting("q_fit", "1 fits the drawing to the source font, 0 keeps q_size, q_x0 and q_y0 as set.");
    // The hand-set values fit the shipped font into today's picture only.
    return !Trim(GetSysSetting("q_font")).empty() || PictureSide() != kDefaultPictureSide;
}
