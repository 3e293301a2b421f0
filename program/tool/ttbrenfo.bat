#!/bin/sh
# Compiles the program's TTX document into the font:
# data/kq2012.ttx -> data/kq/kq2012.ttf, with fontTools (tool/ttbrenfo.py
# beside this file does the work). What it prints also goes to
# data/ttbrenfo.log.

# The program folder is the one above the folder the batch was started
# from, as named: a tool folder that is a link leaves the program where the
# link stands.
case $0 in */*) tool_dir=${0%/*} ;; *) tool_dir=. ;; esac
tool_dir=$(CDPATH= cd -L -- "${tool_dir:-/}" && pwd -L) || exit 1
data_dir=${tool_dir%/*}/data
ttx_doc=$data_dir/kq2012.ttx
font_dir=$data_dir/kq
font=$font_dir/kq2012.ttf
log=$data_dir/ttbrenfo.log
batch=ttbrenfo
part=
py_pid=

# Started in a terminal window of its own, the window stays until Enter is
# pressed, so that the result can be read.
in_terminal=
[ -t 0 ] && [ -t 1 ] && in_terminal=1

# Ends the run: temporary files go first, then the log is closed, then a
# terminal waits for Enter (not after a stop).
cleanup() {
    if [ -n "$part" ]; then rm -f -- "$part"; fi
    part=
}
finish() {
    cleanup
    end_batch "$1"
}

if [ ! -f "$tool_dir/batchfiles.sh" ]; then
    echo "ttbrenfo: $tool_dir/batchfiles.sh is missing: copy it from the program's tool folder"
    [ -z "$in_terminal" ] || { printf 'Press Enter to close. '; read -r _; }
    exit 2
fi
. "$tool_dir/batchfiles.sh"

# Everything printed goes to the terminal and to the log, in order.
if [ -d "$data_dir" ]; then
    start_log "$log"
    [ -z "$log_note" ] || echo "ttbrenfo: $log_note"
fi

# A stop (TERM, INT, HUP) ends the compile at once, and the font in
# progress goes with it; a kill of the batch ends the compile through its
# parent-death signal.
stopped() {
    trap '' TERM INT HUP
    if [ -n "$py_pid" ]; then
        kill "$py_pid" 2>/dev/null
        wait "$py_pid"
    fi
    echo "ttbrenfo: stopped; the previous font stays as it was"
    finish 143
}
trap cleanup EXIT
trap stopped INT TERM HUP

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
odd_kind "$font"
if [ -n "$odd" ]; then
    echo "ttbrenfo: $font is $odd, not a plain file: the font cannot take its place; remove it and run again"
    finish 1
fi

now() {
    t=$(date +%s.%N)
    case $t in *[!0-9.]*) t=${t%%.*} ;; esac
    echo "$t"
}
start=$(now)
elapsed() { awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# The font is compiled under a temporary name and replaces the previous
# one only when every step succeeded. The errors go to a file without a
# name, read back from descriptor 7.
part=$(mktemp "$font_dir/.kq2012.ttf.XXXXXX") || finish 2
open_scratch 7 || finish 2
rm -f -- "$scratch_7"
echo "ttbrenfo: compiling $ttx_doc"
KQ_BATCH_PID=$$ "$py" "$tool_dir/ttbrenfo.py" "$ttx_doc" "$part" "$tool_dir/kq2012.ini" 2>&7 &
py_pid=$!
wait "$py_pid"
compiled=$?
py_pid=
if [ "$compiled" -eq 0 ] && [ -s "$part" ]; then
    size=$(wc -c < "$part" | tr -d ' ')
    if chmod "$(printf '%o' $((0666 & ~$(umask))))" "$part" && mv -fT -- "$part" "$font" 2>&7 &&
        [ -f "$font" ] && [ ! -L "$font" ] && [ "$(wc -c < "$font" | tr -d ' ')" = "$size" ]; then
        part=
        echo "ttbrenfo: compiled in $(elapsed)"
        echo "ttbrenfo: font $font ($size bytes)"
        finish 0
    fi
    echo "ttbrenfo: the font could not take its place at $font: $(tail -n 1 /dev/fd/7)"
    finish 1
fi

# Python's own faults come as a trace: its last line names the fault.
echo "ttbrenfo: the compile failed after $(elapsed); the previous font stays as it was"
awk '/^Traceback/ { trace = 1; next }
     trace && !/^ / { fault = $0 }
     /^ERROR:/ && !/Unhandled exception/ { print }
     END { if (fault != "") print fault }' /dev/fd/7
finish 1
