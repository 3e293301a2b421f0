"""Compares a built font with the source font it was drawn from:

    source_compare.py BUILT SOURCE INDEX CHARACTERS

CHARACTERS (UTF-8) are the table's characters that the built font maps.
Prints one line a finding:
    bad <what>: <detail>        a difference beyond one unit of the built font
    advance <largest deviation in units>
    lsb <largest deviation in units>
    vhea <source ascent> <descent> <gap> built <ascent> <descent> <gap>
    vertical <characters whose vertical form both fonts substitute>
    weight <source> <built>
Values of the source are scaled to the built font's units per em. Vertical
text is shaped with HarfBuzz (hb-shape), one character a line.
"""
import json
import subprocess
import sys
import tempfile
import time

from fontTools.ttLib import TTFont

built_path, source_path, index, chars = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
built = TTFont(built_path)
source = TTFont(source_path, fontNumber=index)
scale = built["head"].unitsPerEm / source["head"].unitsPerEm
bad = []


def near(a, b):
    return abs(a - b) <= 1


def shaped(path, face, direction):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt") as text:
        text.write("\n".join(chars) + "\n")
        text.flush()
        out = subprocess.run(["hb-shape", "--font-file=" + path, "--face-index=%d" % face,
                              "--direction=" + direction, "--output-format=json", "--text-file=" + text.name],
                             check=True, capture_output=True, text=True).stdout
    return [json.loads(line)[0] for line in out.splitlines() if line.strip()]


# Advances and left side bearings of every mapped character.
bcmap, scmap = built.getBestCmap(), source.getBestCmap()
worst = worst_lsb = 0.0
for ch in chars:
    cp = ord(ch)
    if cp not in bcmap or cp not in scmap:
        bad.append("mapped %s: built %s, source %s" % (ch, cp in bcmap, cp in scmap))
        continue
    bname, sname = bcmap[cp], scmap[cp]
    badv, blsb = built["hmtx"][bname]
    sadv, slsb = source["hmtx"][sname]
    worst = max(worst, abs(badv - sadv * scale))
    if not near(badv, sadv * scale):
        bad.append("advance %s: %d against %.1f" % (ch, badv, sadv * scale))
    glyph = built["glyf"][bname]
    if glyph.numberOfContours:
        # The bearing is the traced outline's left edge: a pixel's grey
        # edge traced either way, and a tip of less than a pixel (a serif's
        # corner) that the tracer leaves off, may each take a pixel.
        worst_lsb = max(worst_lsb, abs(blsb - slsb * scale))
        if abs(blsb - slsb * scale) > 2:
            bad.append("lsb %s: %d against %.1f" % (ch, blsb, slsb * scale))
print("advance %.1f" % worst)
print("lsb %.1f" % worst_lsb)

# The vertical header.
sv, bv = source["vhea"], built["vhea"]
want = [round(v * scale) for v in (sv.ascent, sv.descent, sv.lineGap)]
got = [bv.ascent, bv.descent, bv.lineGap]
print("vhea %s built %s" % (" ".join(str(v * scale) for v in (sv.ascent, sv.descent, sv.lineGap)),
                            " ".join(map(str, got))))
if any(abs(g - w) > 0.5 + 1e-9 for g, w in zip(got, [v * scale for v in (sv.ascent, sv.descent, sv.lineGap)])):
    bad.append("vhea: %s against %s" % (got, want))

# Vertical text: the same characters take their vertical forms, with the
# source's advance and vertical origin.
turned = []
runs = {}
for name, path, face in (("built", built_path, 0), ("source", source_path, index)):
    runs[name] = (shaped(path, face, "ltr"), shaped(path, face, "ttb"))
for i, ch in enumerate(chars):
    subs = {}
    for name, factor in (("built", 1.0), ("source", scale)):
        ltr, ttb = runs[name]
        subs[name] = ltr[i]["g"] != ttb[i]["g"]
        runs.setdefault(name + "ay", []).append(ttb[i]["ay"] * factor)
        runs.setdefault(name + "dy", []).append(ttb[i]["dy"] * factor)
    if subs["built"] != subs["source"]:
        bad.append("vertical form %s: built %s, source %s" % (ch, subs["built"], subs["source"]))
    elif subs["built"]:
        turned.append(ch)
    if not near(runs["builtay"][i], runs["sourceay"][i]):
        bad.append("vertical advance %s: %d against %.1f" % (ch, runs["builtay"][i], runs["sourceay"][i]))
    glyph = built["glyf"][bcmap[ord(ch)]] if ord(ch) in bcmap else None
    if glyph is not None and glyph.numberOfContours and not near(runs["builtdy"][i], runs["sourcedy"][i]):
        bad.append("vertical origin %s: %d against %.1f" % (ch, runs["builtdy"][i], runs["sourcedy"][i]))
print("vertical %s" % "".join(turned))

# What the font says about itself.
so, bo = source["OS/2"], built["OS/2"]
print("weight %d %d" % (so.usWeightClass, bo.usWeightClass))
for field in ("usWeightClass", "usWidthClass"):
    if getattr(so, field) != getattr(bo, field):
        bad.append("%s: %d against %d" % (field, getattr(bo, field), getattr(so, field)))
if (so.fsSelection & ~0x80) != (bo.fsSelection & ~0x80):
    bad.append("fsSelection: %#x against %#x" % (bo.fsSelection, so.fsSelection))
epoch = 2082844800  # 1904-01-01 to 1970-01-01
for field in ("created", "modified"):
    age = time.time() - (getattr(built["head"], field) - epoch)
    if not -5 <= age <= 3600:
        bad.append("head %s: %d s ago" % (field, age))

for line in bad:
    print("bad " + line)
