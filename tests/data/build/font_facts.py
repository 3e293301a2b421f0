"""Prints what the end-to-end test checks of a built font, one fact a line:
    order <glyph name>
    cmap <code point, decimal> <glyph name>
    hmtx <glyph name> <advance width> <left side bearing> <outline's xMin or ->
    name <name id> <platform id> <language id, decimal> <text, UTF-8>
    metrics <unitsPerEm> <hhea ascent> <hhea descent> <typo ascender>
            <typo descender> <win ascent> <win descent>
    gaps <hhea lineGap> <typo lineGap>
    vmtx <glyph name> <advance height> <top side bearing> <outline's yMax or ->
    vhea <advanceHeightMax> <minTopSideBearing> <minBottomSideBearing> <yMaxExtent>
    cmapsub <platform id> <encoding id> <format> <codes>
    os2 <usFirstCharIndex> <usLastCharIndex> <Unicode range bits, comma separated>
Loading the font and compiling every table back is part of the check.
"""
import io
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
font.save(io.BytesIO())
out = []
for name in font.getGlyphOrder():
    out.append("order %s" % name)
for code, name in sorted(font.getBestCmap().items()):
    out.append("cmap %d %s" % (code, name))
glyf = font["glyf"]
for name in font.getGlyphOrder():
    width, lsb = font["hmtx"][name]
    glyph = glyf[name]
    xmin = str(glyph.xMin) if glyph.numberOfContours else "-"
    out.append("hmtx %s %d %d %s" % (name, width, lsb, xmin))
for rec in font["name"].names:
    out.append("name %d %d %d %s" % (rec.nameID, rec.platformID, rec.langID, rec.toUnicode()))
os2, hhea = font["OS/2"], font["hhea"]
out.append("metrics %d %d %d %d %d %d %d" % (font["head"].unitsPerEm, hhea.ascent, hhea.descent, os2.sTypoAscender,
                                            os2.sTypoDescender, os2.usWinAscent, os2.usWinDescent))
out.append("gaps %d %d" % (hhea.lineGap, os2.sTypoLineGap))
for name in font.getGlyphOrder():
    height, tsb = font["vmtx"][name]
    glyph = glyf[name]
    out.append("vmtx %s %d %d %s" % (name, height, tsb, str(glyph.yMax) if glyph.numberOfContours else "-"))
vhea = font["vhea"]
out.append("vhea %d %d %d %d" % (vhea.advanceHeightMax, vhea.minTopSideBearing, vhea.minBottomSideBearing,
                                 vhea.yMaxExtent))
for sub in font["cmap"].tables:
    out.append("cmapsub %d %d %d %d" % (sub.platformID, sub.platEncID, sub.format, len(sub.cmap)))
out.append("os2 %d %d %s" % (os2.usFirstCharIndex, os2.usLastCharIndex,
                              ",".join(str(b) for b in sorted(os2.getUnicodeRanges()))))
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
