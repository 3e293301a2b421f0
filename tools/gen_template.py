#!/usr/bin/python3
"""Writes the shipped table template.

The template holds, in TTX form, every table of the font that the TTX stage
does not write itself (it writes GlyphOrder, vmtx, hmtx and glyf): head,
hhea, vhea, maxp, OS/2, post, loca, gasp, cmap and name. The TTX stage loads
it as a list file that trims every line and drops empty ones, so it is
written one element a line, ASCII only.

Nothing in it depends on the glyphs: the compiler batch works out the
character maps, the OS/2 Unicode ranges, first and last character and
average width, the post glyph names and every bound from the document's
glyph order and outlines, so one template serves every glyph table.

Metrics are in the units of the 256-unit glyph square: the pictures are
drawn so that the source font's em box fills rows 0-255 with the baseline
at row 225 (the ascender), and the outline offsets move that baseline to
y = 0, so the em box runs from 225 above the baseline to 31 below it.

The name table carries the naming placeholders that the TTX stage fills
from the settings: Latin records for language 0x409, Chinese records for
0x804, Windows platform, Unicode BMP.

Needs fontTools; run it with Debian's interpreter:
    /usr/bin/python3 tools/gen_template.py [--ascender N] [output]
Defaults: program/tool/kq2012gtbl.dat, and ascender 225 (the baseline's row
in the pictures; the descender is the ascender - 256).
"""
import argparse
import io
import os
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._n_a_m_e import NameRecord
from fontTools.ttLib.tables.O_S_2f_2 import Panose

UNITS_PER_EM = 256
ASCENDER = 225
VENDOR_ID = "KQ12"
GB2312_CODE_PAGE_BIT = 18

# (name id, Latin placeholder, Chinese placeholder or None)
NAME_RECORDS = [
    (0, "<q_cpy>", "<q_ccpy>"),
    (1, "<q_nam>", "<q_cnam>"),
    (2, "<q_subNam>", "<q_subNam>"),
    (3, "<q_nam9>", "<q_cnam9>"),
    (4, "<q_fid>", "<q_cfid>"),
    (5, "<q_ver>", "<q_ver>"),
    (6, "<q_psNam>", None),
    (8, "<q_autor>", "<q_cautor>"),
    (9, "<q_autor>", "<q_cautor>"),
    (11, "<q_url>", "<q_url>"),
]
TABLES = ["head", "hhea", "vhea", "maxp", "OS/2", "post", "loca", "gasp", "cmap", "name"]

def no_panose():
    panose = Panose()
    for field in ("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
                  "bArmStyle", "bLetterForm", "bMidline", "bXHeight"):
        setattr(panose, field, 0)
    return panose


def build_font(ascender=ASCENDER):
    descender = ascender - UNITS_PER_EM
    # One glyph to build the tables with; the document brings the real ones.
    names = [".notdef"]
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({name: empty for name in names})
    fb.setupHorizontalMetrics({n: (UNITS_PER_EM, 0) for n in names})
    fb.setupHead(
        unitsPerEm=UNITS_PER_EM,
        fontRevision=1.0,
        created=3408220800,   # 2012-01-01
        modified=3408220800,
        flags=0x0009,         # baseline at y = 0, integer scaling
        lowestRecPPEM=8,
        fontDirectionHint=2,
    )
    fb.setupHorizontalHeader(ascent=ascender, descent=descender, lineGap=0)
    fb.setupVerticalHeader(
        ascent=UNITS_PER_EM // 2,
        descent=-UNITS_PER_EM // 2,
        lineGap=0,
        advanceHeightMax=UNITS_PER_EM,
        caretSlopeRise=0,
        caretSlopeRun=1,
    )
    fb.setupMaxp()
    fb.setupOS2(
        version=4,
        xAvgCharWidth=UNITS_PER_EM,
        usWeightClass=400,
        usWidthClass=5,
        fsType=0,
        ySubscriptXSize=166,
        ySubscriptYSize=154,
        ySubscriptXOffset=0,
        ySubscriptYOffset=19,
        ySuperscriptXSize=166,
        ySuperscriptYSize=154,
        ySuperscriptXOffset=0,
        ySuperscriptYOffset=90,
        yStrikeoutSize=13,
        yStrikeoutPosition=65,
        achVendID=VENDOR_ID,
        fsSelection=0x00C0,   # regular, use the typographic metrics
        sTypoAscender=ascender,
        sTypoDescender=descender,
        sTypoLineGap=0,
        usWinAscent=ascender,
        usWinDescent=-descender,
        ulCodePageRange1=1 << GB2312_CODE_PAGE_BIT,
        ulCodePageRange2=0,
        sxHeight=115,
        sCapHeight=166,
        usDefaultChar=0,
        usBreakChar=0x20,
        usMaxContext=0,
        panose=no_panose(),
    )
    fb.setupPost(keepGlyphNames=True, underlinePosition=-25, underlineThickness=13)

    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x000F}   # no hinting: smooth at every size
    fb.font["gasp"] = gasp

    name = newTable("name")
    name.names = []
    for lang, column in ((0x409, 1), (0x804, 2)):
        for record in NAME_RECORDS:
            if record[column] is None:
                continue
            rec = NameRecord()
            rec.nameID, rec.platformID, rec.platEncID, rec.langID = record[0], 3, 1, lang
            rec.string = record[column]
            name.names.append(rec)
    name.names.sort()
    fb.font["name"] = name
    return fb.font


def template_lines(font):
    buf = io.StringIO()
    font.saveXML(buf, tables=TABLES, newlinestr="\n")
    text = buf.getvalue()
    body = text[text.index("\n", text.index("<ttFont")) + 1:text.rindex("</ttFont>")]
    body = re.sub(r"<!--.*?-->", "", body, flags=re.S)
    # The placeholders went through the XML writer's escaping.
    body = re.sub(r"&lt;(q_[A-Za-z0-9]+)&gt;", r"<\1>", body)
    lines = [line.strip() for line in body.split("\n")]
    lines = [line for line in lines if line and line != "*"]
    for line in lines:
        line.encode("ascii")
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    tool = os.path.normpath(os.path.join(here, "..", "program", "tool"))
    parser = argparse.ArgumentParser(description="Writes the table template.")
    parser.add_argument("--ascender", type=int, default=ASCENDER,
                        help="the baseline's row in the glyph pictures (default %(default)s)")
    parser.add_argument("output", nargs="?", default=os.path.join(tool, "kq2012gtbl.dat"))
    args = parser.parse_args()
    if not 0 < args.ascender <= UNITS_PER_EM:
        raise SystemExit("gen_template: the ascender must lie in 1..%d" % UNITS_PER_EM)
    lines = template_lines(build_font(args.ascender))
    with open(args.output, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))
    print("%d lines -> %s" % (len(lines), args.output))


if __name__ == "__main__":
    main()
