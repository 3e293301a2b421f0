#!/bin/sh
# Compiles the program's TTX document into the font:
# data/kq2012.ttx -> data/kq/kq2012.ttf, with fontTools (tool/ttbrenfo.py
# beside this file does the work). What it prints also goes to
# data/ttbrenfo.log.

tool_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd -P) || exit 1
data_dir=$(dirname -- "$tool_dir")/data
ttx_doc=$data_dir/kq2012.ttx
font_dir=$data_dir/kq
font=$font_dir/kq2012.ttf
log=$data_dir/ttbrenfo.log
part=
errors=

# Started in a terminal window of its own, the window stays until Enter is
# pressed, so that the result can be read.
interactive=
if [ -t 0 ] && [ -t 1 ]; then
    interactive=1
fi

# Everything printed goes to the terminal and to the log, in order.
tee_pid=
if [ -d "$data_dir" ]; then
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/ttbrenfo.XXXXXX") && mkfifo -m 600 -- "$fifo" && {
        exec 3>&1 4>&2
        tee -- "$log" <"$fifo" >&3 &
        tee_pid=$!
        exec >"$fifo" 2>&1
        rm -f -- "$fifo"
    }
fi

# Ends the run: temporary files go first, then the log is closed, then a
# terminal waits for Enter.
cleanup() {
    if [ -n "$part" ]; then rm -f -- "$part"; fi
    if [ -n "$errors" ]; then rm -f -- "$errors"; fi
    part=
    errors=
}
finish() {
    cleanup
    if [ -n "$tee_pid" ]; then
        exec >&3 2>&4
        wait "$tee_pid"
        tee_pid=
    fi
    if [ -n "$interactive" ]; then
        printf 'Press Enter to close. '
        read -r _
    fi
    exit "$1"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Debian's interpreter first: another python3 on the path may lack fontTools.
py=
for candidate in /usr/bin/python3 python3; do
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import fontTools' 2>/dev/null; then
        py=$candidate
        break
    fi
done
if [ -z "$py" ]; then
    echo "ttbrenfo: fontTools is not installed (Debian package fonttools)"
    finish 2
fi
if [ ! -f "$ttx_doc" ]; then
    echo "ttbrenfo: no TTX document $ttx_doc: press the eps->ttx button first"
    finish 2
fi
if [ ! -s "$ttx_doc" ]; then
    echo "ttbrenfo: the compile failed: the TTX document $ttx_doc is empty; press the eps->ttx button again"
    finish 2
fi
if [ ! -f "$tool_dir/ttbrenfo.py" ]; then
    echo "ttbrenfo: $tool_dir/ttbrenfo.py is missing: copy it from the program's tool folder"
    finish 2
fi
if ! mkdir -p -- "$font_dir" 2>/dev/null || [ ! -d "$font_dir" ]; then
    echo "ttbrenfo: cannot create the font folder $font_dir"
    finish 2
fi
if [ -e "$font" ] || [ -L "$font" ]; then
    if [ -L "$font" ] || [ ! -f "$font" ]; then
        echo "ttbrenfo: $font is not a plain file (a folder or a link): the font cannot take its place; remove it and run again"
        finish 1
    fi
fi

now() {
    t=$(date +%s.%N)
    case $t in *[!0-9.]*) t=${t%%.*} ;; esac
    echo "$t"
}
start=$(now)
elapsed() { awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# The font is compiled under a temporary name and replaces the previous
# one only when every step succeeded.
part=$(mktemp "$font_dir/.kq2012.ttf.XXXXXX") || finish 2
errors=$(mktemp) || finish 2
echo "ttbrenfo: compiling $ttx_doc"
if "$py" "$tool_dir/ttbrenfo.py" "$ttx_doc" "$part" "$tool_dir/kq2012.ini" 2>"$errors" && [ -s "$part" ]; then
    size=$(wc -c < "$part" | tr -d ' ')
    if chmod "$(printf '%o' $((0666 & ~$(umask))))" "$part" && mv -fT -- "$part" "$font" 2>>"$errors" &&
        [ -f "$font" ] && [ ! -L "$font" ] && [ "$(wc -c < "$font" | tr -d ' ')" = "$size" ]; then
        part=
        echo "ttbrenfo: compiled in $(elapsed)"
        echo "ttbrenfo: font $font ($size bytes)"
        finish 0
    fi
    echo "ttbrenfo: the font could not take its place at $font: $(tail -n 1 "$errors")"
    finish 1
fi

# Python's own faults come as a trace: its last line names the fault.
echo "ttbrenfo: the compile failed after $(elapsed); the previous font stays as it was"
awk '/^Traceback/ { trace = 1; next }
     trace && !/^ / { fault = $0 }
     /^ERROR:/ && !/Unhandled exception/ { print }
     END { if (fault != "") print fault }' "$errors"
finish 1
