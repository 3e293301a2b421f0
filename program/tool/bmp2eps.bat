#!/bin/sh
# Traces every glyph picture of the program's pic folder into an outline
# file beside it: pic/<name>.bmp -> pic/<name>.eps. The outlines are plain
# text, one path operator a line, integer coordinates in picture pixels
# (moveto, rlineto, rcurveto, closepath), which is what the TTX stage reads.

# Shape of the outlines: speckle size, corner threshold and the grey level
# taken as ink. A corner threshold of 0 gives polygons: the TTX stage makes
# every curve point of an outline an off-curve point, which bends curves
# away from the picture, while straight edges come through as they are.
SHAPE_OPTIONS="-t 2 -a 0 -k 0.5"

# Fixed: EPS, plain text, long operator names, 1 unit = 1 pixel.
FORMAT_OPTIONS="-e -c -q -u 1 -r 72"

# Started in a terminal window of its own, the window stays until Enter is
# pressed, so that the result can be read.
in_terminal=
[ -t 0 ] && [ -t 1 ] && in_terminal=1

# Everything the tracer prints also goes to data/bmp2eps.log, which a new run
# replaces: a desktop without a terminal window shows nothing. Output and
# errors go through a tee each; when both go to one place (a terminal, one
# file) one tee carries both, so that the log keeps their order. A reader
# that stops early (a pager) does not cut the log short.
log_pids=
start_log() {
    # A closed output would end the shell at the first redirection.
    [ -e /dev/stdout ] || exec >/dev/null
    [ -e /dev/stderr ] || exec 2>/dev/null
    if ! true 2>/dev/null >"$log_file"; then
        echo "bmp2eps: cannot write the log $log_file" >&2
        return
    fi
    fifo_dir=$(mktemp -d) || return
    if ! mkfifo "$fifo_dir/out" "$fifo_dir/err"; then
        rm -rf -- "$fifo_dir"
        return
    fi
    if [ /dev/stdout -ef /dev/stderr ]; then
        tee -ap "$log_file" <"$fifo_dir/out" &
        log_pids=$!
        exec 3>&1 4>&2 >"$fifo_dir/out" 2>&1
    else
        tee -ap "$log_file" <"$fifo_dir/out" &
        log_pids=$!
        tee -ap "$log_file" <"$fifo_dir/err" >&2 &
        log_pids="$log_pids $!"
        exec 3>&1 4>&2 >"$fifo_dir/out" 2>"$fifo_dir/err"
    fi
    # Both ends are open: the names are no longer needed.
    rm -rf -- "$fifo_dir"
}

# Lets the tees write the last lines, so that the log is whole and the
# terminal shows everything before the prompt.
stop_log() {
    [ -n "$log_pids" ] || return 0
    exec >&3 2>&4 3>&- 4>&-
    wait $log_pids
    log_pids=
}

# Ends the run; every temporary file is gone by then.
finish() {
    stop_log
    if [ -n "$in_terminal" ]; then
        printf 'Press Enter to close. '
        read -r _
    fi
    exit "$1"
}

tool_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd -P) || exit 1
pic_dir=$(dirname -- "$tool_dir")/pic
log_file=$(dirname -- "$tool_dir")/data/bmp2eps.log
start_log

if ! command -v potrace >/dev/null 2>&1; then
    echo "bmp2eps: potrace is not installed" >&2
    finish 2
fi
if [ ! -d "$pic_dir" ]; then
    echo "bmp2eps: no picture folder $pic_dir" >&2
    finish 2
fi

# PNG pictures need a converter; potrace reads BMP and PNM only.
png_reader=
if command -v pngtopnm >/dev/null 2>&1; then
    png_reader=pngtopnm
elif command -v convert >/dev/null 2>&1; then
    png_reader=convert
fi

jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
export SHAPE_OPTIONS FORMAT_OPTIONS png_reader

echo "bmp2eps: tracing the pictures of $pic_dir with $jobs jobs"

# An outline is complete when its last line is the EPS end marker: potrace
# reports success even when a write failed (a full disk), and a cut or empty
# outline must never replace a good one. complete_of prints those of the
# named files (absolute names) that are complete, one a line, in one process
# for a whole batch.
complete='
complete_of() {
    awk '"'"'function done() { if (f != "" && last == "%%EOF") print f }
         FNR == 1 { done(); f = FILENAME } { last = $0 } END { done() }'"'"' "$@"
}
'

# Pictures one potrace run each: the outline goes to a temporary name first,
# so that a failed run never leaves a cut-off outline behind.
trace_each=$complete'
failed=0
for f do
    out=${f%.*}.eps
    part=$out.part
    case $f in
        *.[Pp][Nn][Gg])
            if [ "$png_reader" = pngtopnm ]; then
                pngtopnm -- "$f" 2>/dev/null | potrace $FORMAT_OPTIONS $SHAPE_OPTIONS -o "$part" -
            else
                convert "$f" bmp3:- 2>/dev/null | potrace $FORMAT_OPTIONS $SHAPE_OPTIONS -o "$part" -
            fi ;;
        *)
            potrace $FORMAT_OPTIONS $SHAPE_OPTIONS -o "$part" -- "$f" ;;
    esac
    if [ $? -eq 0 ] && [ -n "$(complete_of "$part")" ] && mv -f -- "$part" "$out"; then
        echo "  ${out##*/}"
    else
        rm -f -- "$part"
        echo "bmp2eps: cannot trace ${f##*/}" >&2
        echo "$f" >> "$fail_log"
        failed=1
    fi
done
exit $failed
'

# A batch of BMP pictures in one potrace run: starting a process costs far
# more than tracing a glyph. potrace names each outline after its input, so
# it traces links in a private folder and the finished outlines are then
# moved beside the pictures. potrace stops at the first picture it cannot
# read; such a batch is traced again one picture at a time.
trace_batch=$complete'
tmp=$(mktemp -d "$pic_dir/.bmp2eps.XXXXXX") || exec sh -c "$trace_each" sh "$@"
trap '"'"'rm -rf -- "$tmp"'"'"' EXIT
ln -s -- "$@" "$tmp/" || exec sh -c "$trace_each" sh "$@"
n=$#
for f do set -- "$@" "${f##*/}"; done
shift "$n"
if (cd "$tmp" && potrace $FORMAT_OPTIONS $SHAPE_OPTIONS -- "$@"); then
    outs=$(for b do
        [ -f "$tmp/${b%.*}.eps" ] && printf "%s\\n" "$tmp/${b%.*}.eps"
    done)
    nl="
"
    done_list=
    [ -n "$outs" ] && done_list=$(set -f; IFS=$nl; complete_of $outs)
    [ -n "$done_list" ] && (set -f; IFS=$nl; mv -f -t "$pic_dir" -- $done_list)
    failed=0
    for b do
        out=$tmp/${b%.*}.eps
        case $nl$done_list$nl in
            *"$nl$out$nl"*) [ ! -e "$out" ] ;;
            *) false ;;
        esac
        if [ $? -eq 0 ]; then
            echo "  ${b%.*}.eps"
        else
            echo "bmp2eps: cannot trace $b" >&2
            echo "$pic_dir/$b" >> "$fail_log"
            failed=1
        fi
    done
    exit $failed
fi
for b do set -- "$@" "$pic_dir/$b"; done
shift "$n"
sh -c "$trace_each" sh "$@"
'

# The pictures: every *.bmp, and every *.png that has no *.bmp of the same
# name, when PNG can be read.
list_bmps() {
    find "$pic_dir" -maxdepth 1 -type f -iname '*.bmp' -print0
}
list_pngs() {
    [ -n "$png_reader" ] || return 0
    find "$pic_dir" -maxdepth 1 -type f -iname '*.png' -exec sh -c '
        for f do
            b=${f%.*}
            [ -e "$b.bmp" ] || [ -e "$b.BMP" ] || printf "%s\0" "$f"
        done' sh {} +
}
list_pictures() {
    list_bmps
    list_pngs
}

total=$(list_pictures | tr -cd '\0' | wc -c)
if [ "$total" -eq 0 ]; then
    echo "bmp2eps: no pictures to trace"
    finish 0
fi

# Two batches a core: starting processes costs more than tracing (each
# batch starts several), and a core that finishes early takes another.
batch=$(((total + jobs * 2 - 1) / (jobs * 2)))

fail_log=$(mktemp) || finish 2
export fail_log pic_dir trace_each
list_bmps | xargs -0 -n "$batch" -P "$jobs" sh -c "$trace_batch" sh
status=$?
list_pngs | xargs -0 -n "$batch" -P "$jobs" sh -c "$trace_each" sh || status=$?
failed=$(wc -l < "$fail_log")
rm -f -- "$fail_log"
[ "$failed" -gt 0 ] && status=1

echo "bmp2eps: $((total - failed)) of $total pictures traced"
[ "$failed" -gt 0 ] && echo "bmp2eps: pictures that could not be traced: $failed" >&2
finish $status
