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

if command -v ttx >/dev/null 2>&1; then
    set -- ttx
elif [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import fontTools' 2>/dev/null; then
    set -- /usr/bin/python3 -m fontTools.ttx
else
    echo "ttbrenfo: fontTools (ttx) is not installed" >&2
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
# one only when the compile succeeded.
part=$(mktemp "$font_dir/.kq2012.ttf.XXXXXX") || finish 2
errors=$(mktemp) || { rm -f -- "$part"; finish 2; }
trap 'rm -f -- "$part" "$errors"' EXIT
trap 'exit 130' INT TERM HUP

now() {
    t=$(date +%s.%N)
    case $t in *[!0-9.]*) t=${t%%.*} ;; esac
    echo "$t"
}
start=$(now)
elapsed() { awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
echo "ttbrenfo: compiling $ttx_doc"
if "$@" -q -o "$part" "$ttx_doc" 2>"$errors" && [ -s "$part" ] &&
    chmod "$(printf '%o' $((0666 & ~$(umask))))" "$part" && mv -f -- "$part" "$font"; then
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
