#include "pipeline/GlyphPipeline.h"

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
    if (--UnitCounter != 0)
        return;
    UnitObject1 = nullptr;
    UnitObject2 = nullptr;
}

int StageSettingInt(const char* Key) { return GetSysSettingWhole(Key); }
