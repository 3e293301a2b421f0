// One glyph table line of any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/GlyphPipeline.h"
#include "platform/SysUtils.h"

namespace {
bool IsTrimmed(const std::string& s)
{
    return s.empty() || (static_cast<unsigned char>(s.front()) > ' ' && static_cast<unsigned char>(s.back()) > ' ');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    TTtfGSgn g;
    try {
        g = ParseGlyphSign(line);
    } catch (const EConvertError&) {
        return 0;   // an index that looks numeric but is no 32-bit integer
    }
    if (g.IndexText.size() != 4)
        __builtin_trap();
    if (!IsTrimmed(g.Field2) || !IsTrimmed(g.GlyphName) || !IsTrimmed(g.PicName))
        __builtin_trap();
    if (g.Index == 13 ? g.Text != "," : !IsTrimmed(g.Text))
        __builtin_trap();
    return 0;
}
