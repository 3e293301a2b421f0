#include "pipeline/GlyphPipeline.h"
#include "toolkit/mq3sys_strings.h"

TTtfGSgn ParseGlyphSign(const std::string& Line)
{
    TTtfGSgn g;
    std::string s = Line;
    g.Index = SplitFirstInt("=", s);
    g.IndexText = IntToStrZeroPad(g.Index, 4);
    SplitFirst(",", s, g.Field2);
    SplitFirst(",", s, g.GlyphName);
    SplitFirst(",", s, g.PicName);
    SplitFirst(",", s, g.Text);
    // The comma glyph: its text cannot be written between the separators.
    if (g.Index == 13)
        g.Text = ",";
    return g;
}
