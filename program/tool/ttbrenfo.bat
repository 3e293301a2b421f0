#!/bin/sh
# Compiles the program's TTX document into the font:
# data/kq2012.ttx -> data/kq/kq2012.ttf, with fontTools' ttx. The compiler
# works out every bounding box and the table sizes itself.

# Ends the run. Started in a terminal window of its own, the window stays
# until Enter is pressed, so that the result can be read.
finish() {
    if [ -t 0 ] && [ -t 1 ]; then
        printf 'Press Enter to close. '
        read -r _
    fi
    exit "$1"
}

tool_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd -P) || exit 1
data_dir=$(dirname -- "$tool_dir")/data
ttx_doc=$data_dir/kq2012.ttx
font_dir=$data_dir/kq
font=$font_dir/kq2012.ttf

# Debian's interpreter first: another python3 on the path may lack fontTools.
py=
for candidate in /usr/bin/python3 python3; do
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import fontTools' 2>/dev/null; then
        py=$candidate
        break
    fi
done
if [ -z "$py" ]; then
    echo "ttbrenfo: fontTools is not installed (Debian package fonttools)" >&2
    finish 2
fi
if [ ! -f "$ttx_doc" ]; then
    echo "ttbrenfo: no TTX document $ttx_doc: press the eps->ttx button first" >&2
    finish 2
fi
if ! mkdir -p -- "$font_dir"; then
    echo "ttbrenfo: cannot create the font folder $font_dir" >&2
    finish 2
fi

# The font is compiled under a temporary name and replaces the previous
# one only when every step succeeded.
part=$(mktemp "$font_dir/.kq2012.ttf.XXXXXX") || finish 2
placed=$(mktemp "$font_dir/.kq2012.ttf.XXXXXX") || { rm -f -- "$part"; finish 2; }
errors=$(mktemp) || { rm -f -- "$part" "$placed"; finish 2; }
trap 'rm -f -- "$part" "$placed" "$errors"' EXIT
trap 'exit 130' INT TERM HUP

# fontTools' ttx. It reads every number of the glyph outlines with a general
# literal parser, which takes most of the compile for a font of several
# thousand glyphs; plain decimal integers, all that the outlines hold, are
# read directly, anything else as before. The font comes out the same.
compile='
import ast, sys
from fontTools import ttx
from fontTools.ttLib.tables import _g_l_y_f
def read_number(text, literal=ast.literal_eval):
    try:
        return int(text)
    except ValueError:
        return literal(text)
_g_l_y_f.safeEval = read_number
sys.exit(ttx.main(sys.argv[1:]))
'

# The document's left side bearings are the ink's left edge in the picture,
# while a glyph's outline may start a pixel or two off it (the tracer's
# threshold, curve control points). Renderers put a glyph where its left
# side bearing says, so each becomes the outline's own left edge, read from
# the compiled glyph headers: the glyph is drawn where the tracer put it.
# Advance widths stay as the document gives them.
take_bearings_from_outlines='
import struct, sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], lazy=True, recalcBBoxes=False, recalcTimestamp=False)
loca, glyf, hmtx = font["loca"], font.reader["glyf"], font["hmtx"]
lsbs, rsbs, extents = [], [], []
for i, name in enumerate(font.getGlyphOrder()):
    if loca[i + 1] - loca[i] < 10:
        continue
    width = hmtx[name][0]
    xmin, _, xmax = struct.unpack(">hhh", glyf[loca[i] + 2:loca[i] + 8])
    hmtx[name] = (width, xmin)
    lsbs.append(xmin)
    rsbs.append(width - xmax)
    extents.append(xmax)
if lsbs:
    hhea = font["hhea"]
    hhea.minLeftSideBearing, hhea.minRightSideBearing, hhea.xMaxExtent = min(lsbs), min(rsbs), max(extents)
font.save(sys.argv[2])
'

now() {
    t=$(date +%s.%N)
    case $t in *[!0-9.]*) t=${t%%.*} ;; esac
    echo "$t"
}
start=$(now)
elapsed() { awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
echo "ttbrenfo: compiling $ttx_doc"
if "$py" -c "$compile" -q -o "$part" "$ttx_doc" 2>"$errors" && [ -s "$part" ] &&
    "$py" -c "$take_bearings_from_outlines" "$part" "$placed" 2>"$errors" && [ -s "$placed" ] &&
    chmod "$(printf '%o' $((0666 & ~$(umask))))" "$placed" && mv -f -- "$placed" "$font"; then
    echo "ttbrenfo: compiled in $(elapsed)"
    echo "ttbrenfo: font $font ($(wc -c < "$font" | tr -d ' ') bytes)"
    finish 0
fi

# fontTools logs a whole trace: its last line names the fault; other
# faults come as ERROR lines.
echo "ttbrenfo: the compile failed after $(elapsed); the previous font stays as it was" >&2
awk '/^Traceback/ { trace = 1; next }
     trace && !/^ / { fault = $0 }
     /^ERROR:/ && !/Unhandled exception/ { print }
     END { if (fault != "") print fault }' "$errors" >&2
finish 1
