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

# Pictures wider than 256 pixels are fine enough for curves to follow the
# glyph closer than polygons do: potrace's own corner threshold, curves
# joined where they stay within 0.8 pixel, coordinates in tenths of a pixel
# (the EPS scales them by 0.1). The TTX stage makes each curve a quadratic
# TrueType spline.
FINE_SHAPE_OPTIONS="-t 2 -a 1 -O 0.8 -k 0.5"
FINE_FORMAT_OPTIONS="-e -c -q -u 10 -r 72"

# ------------------------------------------------------------ the workers
# The tracer starts itself again for each batch of pictures (first argument
# --batch or --each, then the pictures' names in pic/); what they need comes
# in the environment (pic_dir, png_reader, tracer_pid) and on descriptor 7,
# which takes one line for each picture that could not be traced.

# Tells that a picture could not be traced, and why when a reason is given.
failed_picture() {
    echo "bmp2eps: cannot trace $1${2:+: $2}" >&2
    echo >&7
}

# A folder of its own beside the pictures for a worker's outlines, so that
# no outline is written through a name that something else holds, and so
# that a finished outline takes its place by a rename. It goes when the
# worker ends, stopped or not.
# A stop ends a worker: its potrace run first, by $!, which stands even
# when the stop came before the run was noted, and by KILL, which a run
# just forked and not yet started cannot miss; what it wrote goes with the
# worker's folder. The stop reaches a worker twice (as one of the workers'
# group, and through its parent's end): the second must not cut the
# cleanup short.
stop_worker() {
    trap '' TERM INT HUP
    [ -z "$tracing" ] || [ -z "$!" ] || kill -KILL "$!" 2>/dev/null
    exit 143
}

# The folder's name holds the tracer's process number, so that a later run
# knows it for a leftover once that tracer has ended (a KILL gives the
# worker no time to remove it), and the worker's, so that the worker finds
# it even when a stop ended mktemp before it gave the name.
worker_folder() {
    tmp=
    tracing=
    trap 'rm -rf -- "$pic_dir/.bmp2eps.$tracer_pid.$$."??????' EXIT
    trap stop_worker TERM INT HUP
    tmp=$(mktemp -d "$pic_dir/.bmp2eps.$tracer_pid.$$.XXXXXX")
}

# An outline is complete when its last line is the EPS end marker: potrace
# reports success even when a write failed (a full disk), and a cut or empty
# outline must never replace a good one. The awk program prints those of
# its files that are not complete, each name ended by a NUL; one process
# checks a whole batch. Names reach it as ./<name>, which it cannot take
# for a variable assignment; a pattern of the shell that matched nothing is
# left out.
incomplete='BEGIN { for (i = 1; i < ARGC; i++)
              if (ARGV[i] ~ /^\.\/(\*|\.\[!\.\]\*|\.\.\?\*)\.eps$/ && (getline line < ARGV[i]) < 0) delete ARGV[i]
              else close(ARGV[i]) }
    FNR == 1 { if (f != "") last_of[f] = last; f = FILENAME }
    { last = $0 }
    END { if (f != "") last_of[f] = last
          for (i = 1; i < ARGC; i++) if ((i in ARGV) && last_of[ARGV[i]] != "%%EOF") printf "%s%c", ARGV[i], 0 }'

# The reason a finished outline could not take its place, if one shows.
blocked() {
    [ -d "$1" ] && [ ! -L "$1" ] && echo "${1##*/} is a folder"
}

# One picture in a potrace run of its own, in the worker's folder $tmp.
# potrace says nothing when its writes fail (a full disk), so the outline
# goes through cat, which tells why; what either says is the reason given.
trace_one() {
    f=$pic_dir/$1
    out=${f%.*}.eps
    # No picture's outline has this name.
    part=$tmp/outline.part
    case $f in
        *.[Pp][Nn][Gg])
            shape=$SHAPE_OPTIONS format=$FORMAT_OPTIONS
            if [ "$(png_width "$f")" -gt 256 ]; then
                shape=$FINE_SHAPE_OPTIONS format=$FINE_FORMAT_OPTIONS
            fi
            if [ "$png_reader" = pngtopnm ]; then
                reason=$({ pngtopnm -- "$f" 2>/dev/null | potrace $format $shape -o - - | cat >"$part"; } 2>&1)
            else
                reason=$({ convert "$f" bmp3:- 2>/dev/null | potrace $format $shape -o - - | cat >"$part"; } 2>&1)
            fi ;;
        *)
            reason=$({ potrace $FORMAT_OPTIONS $SHAPE_OPTIONS -o - -- "$f" | cat >"$part"; } 2>&1) ;;
    esac
    if [ $? -eq 0 ] && [ -f "$part" ] && [ -z "$(awk "$incomplete" "$part")" ] && mv -fT -- "$part" "$out" 2>/dev/null; then
        echo "  ${out##*/}"
    else
        rm -f -- "$part"
        reason=$(printf '%s\n' "$reason" | sed -n '/./{s/^cat: //;p;q;}')
        failed_picture "$1" "${reason:-$(blocked "$out")}"
    fi
}

# The fine options instead of the plain ones, for a worker of fine pictures.
use_fine_options() {
    SHAPE_OPTIONS=$FINE_SHAPE_OPTIONS
    FORMAT_OPTIONS=$FINE_FORMAT_OPTIONS
}

# Splits the pictures named on standard input (each name ended by a NUL,
# relative to the picture folder) by width: those wider than 256 pixels
# (the width of a BMP or PNG header) to descriptor 5, the others to 9. A
# BMP of 262,198 bytes is a 256 x 256 picture of 32 bits a pixel, as the
# picture stage writes them: it is not opened.
split_by_width() {
    (cd "$pic_dir" && perl -e '
        $/ = "\0";
        open(my $fine, ">&=", 5) or die "$!\n";
        open(my $plain, ">&=", 9) or die "$!\n";
        while (my $name = <STDIN>) {
            chomp $name;
            my ($head, $w) = ("", 0);
            if ((-s $name // 0) == 262198) {
            } elsif (open(my $f, "<", $name)) {
                binmode $f;
                read($f, $head, 24);
                close $f;
            }
            if (length($head) >= 22 && substr($head, 0, 2) eq "BM") {
                $w = unpack("l<", substr($head, 18, 4));
            } elsif (length($head) >= 20 && substr($head, 1, 3) eq "PNG") {
                $w = unpack("N", substr($head, 16, 4));
            }
            print { $w > 256 ? $fine : $plain } $name, "\0";
        }')
}

# The width of a PNG picture: the first field of its header chunk,
# big-endian; 0 when it cannot be read.
png_width() {
    set -- $(od -An -tu1 -j16 -N4 -- "$1" 2>/dev/null)
    if [ $# -eq 4 ]; then echo $((($1 << 24) + ($2 << 16) + ($3 << 8) + $4)); else echo 0; fi
}

# Pictures one potrace run each: PNG pictures, and a batch that potrace
# could not trace whole.
trace_each() {
    worker_folder || { for b do failed_picture "$b" "no room for a temporary folder in $pic_dir"; done; return; }
    for b do
        trace_one "$b"
    done
}

# A batch of BMP pictures in one potrace run: starting a process costs far
# more than tracing a glyph, so a batch starts as few as it can. potrace
# names each outline after its input, so it traces links in the worker's
# folder, and the complete outlines are then moved beside the pictures in
# one go. Every step takes the names as they are, whatever characters they
# hold. potrace stops at the first picture it cannot read; such a batch is
# traced again one picture at a time.
trace_batch() {
    worker_folder && cd "$tmp" && printf '../%s\0' "$@" | xargs -0 ln -s -t . -- ||
        { cd / && rm -rf -- "$tmp"; trace_each "$@"; return; }
    # In the background, so that a stop ends it at once.
    tracing=1
    potrace $FORMAT_OPTIONS $SHAPE_OPTIONS -- "$@" &
    if ! wait "$!"; then
        tracing=
        cd / && rm -rf -- "$tmp"
        trace_each "$@"
        return
    fi
    tracing=
    # potrace succeeded, so every picture has an outline here; the cut
    # ones are put aside, and the ones still here after the move were
    # blocked at their place.
    cut=
    if [ -n "$(awk "$incomplete" ./*.eps ./.[!.]*.eps ./..?*.eps)" ]; then
        cut=cut.bmp2eps/
        mkdir "$cut" && awk "$incomplete" ./*.eps ./.[!.]*.eps ./..?*.eps | xargs -0 mv -t "$cut" --
    fi
    mv -f -t "$pic_dir" -- ./*.eps ./.[!.]*.eps ./..?*.eps 2>/dev/null
    # The names of the outlines in one write: a line at a time would wake
    # the log's tee for every picture.
    traced=
    for b do
        if [ -n "$cut" ] && [ -e "$cut${b%.*}.eps" ]; then
            # Cut short: traced once more alone, which tells why.
            trace_one "$b"
        elif [ -e "${b%.*}.eps" ]; then
            failed_picture "$b" "$(blocked "$pic_dir/${b%.*}.eps")"
        else
            traced="$traced  ${b%.*}.eps
"
        fi
    done
    printf %s "$traced"
}

# A worker started just as the tracer stopped may have missed the signal
# that ends it: it checks that the tracer still runs above xargs, itself or
# with the timeout command that holds the workers' process group between.
worker_is_wanted() {
    [ -r "/proc/$PPID/stat" ] || return 0
    read -r _ _ _ _above _ <"/proc/$PPID/stat" || return 1
    [ "$_above" = "$tracer_pid" ] ||
        { read -r _ _ _ _above _ <"/proc/$_above/stat" && [ "$_above" = "$tracer_pid" ]; } 2>/dev/null
}

# Of pictures whose names differ only in the case of their extension, which
# would all be traced into the same outline, one is traced: the first of the
# spellings in this order, the picture stage's own ".bmp" first. A PNG is
# traced only when no BMP has its name. Run in the picture folder; prints
# the names to trace, and on descriptor 5 the case twins left out, each
# name ended by a NUL.
once_per_name() {
    for f do
        base=${f%.*} own=${f##*.}
        by=
        for ext in bmp bmP bMp bMP Bmp BmP BMp BMP png pnG pNg pNG Png PnG PNg PNG; do
            [ "$ext" != "$own" ] || break
            if [ -f "$base.$ext" ] && [ ! -L "$base.$ext" ]; then
                by=$ext
                break
            fi
        done
        if [ -z "$by" ]; then
            printf '%s\0' "$f"
        else
            # A PNG beside a BMP of its name is no twin: it is left alone.
            case $by$own in
                [Bb][Mm][Pp][Bb][Mm][Pp] | [Pp][Nn][Gg][Pp][Nn][Gg]) printf '%s\0' "$f" >&5 ;;
            esac
        fi
    done
}

case ${1-} in
    --batch) shift; worker_is_wanted && trace_batch "$@"; exit 0 ;;
    --fine) shift; use_fine_options; worker_is_wanted && trace_batch "$@"; exit 0 ;;
    --each) shift; worker_is_wanted && trace_each "$@"; exit 0 ;;
    --once) shift; once_per_name "$@"; exit 0 ;;
esac

# Keeps of the list of pictures on descriptor $1 (names ended by a NUL) the
# pictures of the glyph table's picture names: pic/ may be a link to a
# folder of the user's, whose pictures and outlines are none of the
# program's (the vertical forms' pictures, <name>.vert and <name>.vrt2,
# are the program's too). The table's names are GBK (UTF-8 after its byte-order mark),
# the files' names UTF-8. Without a table every picture stays.
table_pictures_only() {
    [ -f "$table" ] && [ -s "/dev/fd/$1" ] || return 0
    open_scratch 9 || return 1
    rm -f -- "$scratch_9"
    if [ "$(head -c 3 -- "$table")" = "$(printf '\357\273\277')" ]; then
        tail -c +4 -- "$table"
    else
        iconv -f CP936 -t UTF-8 -c -- "$table" 2>/dev/null
    fi | LC_ALL=C awk -v list="/dev/fd/$1" '
        function trim(s) { gsub(/^[\001- ]+|[\001- ]+$/, "", s); return s }
        BEGIN { RS = "\r\n|\r|\n" }
        {   eq = index($0, "="); if (!eq) next
            rest = substr($0, eq + 1)
            for (i = 0; i < 2; i++) { c = index(rest, ","); if (!c) next; rest = substr(rest, c + 1) }
            c = index(rest, ","); if (c) rest = substr(rest, 1, c - 1)
            name = trim(rest); if (name != "") own[name] = own[name ".vert"] = own[name ".vrt2"] = 1 }
        END { RS = "\0"
              while ((getline f < list) > 0) if (substr(f, 1, length(f) - 4) in own) printf "%s%c", f, 0 }' >&9
    eval "exec $1>&- $1>&9 9>&-"
}

# ---------------------------------------------------------------- the run
# Started in a terminal window of its own, the window stays until Enter is
# pressed, so that the result can be read.
in_terminal=
[ -t 0 ] && [ -t 1 ] && in_terminal=1

# The program folder is the one above the folder the tracer was started
# from, as named: a tool folder that is a link leaves the program where the
# link stands.
case $0 in */*) tool_dir=${0%/*} ;; *) tool_dir=. ;; esac
tool_dir=$(CDPATH= cd -L -- "${tool_dir:-/}" && pwd -L) || exit 1
self=$tool_dir/${0##*/}
pic_dir=${tool_dir%/*}/pic
data_dir=${tool_dir%/*}/data
table=$tool_dir/kq2012gdat.dat
batch=bmp2eps

if [ ! -f "$tool_dir/batchfiles.sh" ]; then
    echo "bmp2eps: $tool_dir/batchfiles.sh is missing: copy it from the program's tool folder" >&2
    [ -z "$in_terminal" ] || { printf 'Press Enter to close. '; read -r _; }
    exit 2
fi
. "$tool_dir/batchfiles.sh"

# Ends the run; every temporary file is gone by then.
finish() { end_batch "$1"; }

# Everything the tracer prints also goes to data/bmp2eps.log, which a new
# run replaces: a desktop without a terminal window shows nothing.
start_log "$data_dir/bmp2eps.log"
[ -z "$log_note" ] || echo "bmp2eps: $log_note"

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
tracer_pid=$$
export SHAPE_OPTIONS FORMAT_OPTIONS FINE_SHAPE_OPTIONS FINE_FORMAT_OPTIONS png_reader pic_dir with_parent tracer_pid

echo "bmp2eps: tracing the pictures of $pic_dir with $jobs jobs"

# The worker folders of tracers that have ended (a KILL leaves them): the
# name holds the tracer's process number; one without it is from an
# earlier version. Links and what is not a folder stay.
tracer_runs() {
    if [ -d /proc/1 ]; then
        tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -q bmp2eps
    else
        kill -0 "$1" 2>/dev/null
    fi
}
for left in "$pic_dir"/.bmp2eps.*; do
    [ -d "$left" ] && [ ! -L "$left" ] || continue
    owner=${left##*/.bmp2eps.}
    owner=${owner%%.*}
    case $owner in
        *[!0-9]* | '') ;;
        *) [ "$owner" = "$tracer_pid" ] || ! tracer_runs "$owner" || continue ;;
    esac
    rm -rf -- "$left"
done

# The pictures, each name ended by a NUL: every plain *.bmp file (no link,
# no FIFO) of a picture name of the glyph table, then every such plain *.png
# that has no *.bmp of the same name, when PNG can be read.
scratch_6= scratch_7= scratch_8=
open_scratch 6 && open_scratch 7 && open_scratch 8
opened=$?
rm -f -- ${scratch_5:+"$scratch_5"} ${scratch_6:+"$scratch_6"} ${scratch_7:+"$scratch_7"} \
    ${scratch_8:+"$scratch_8"} ${scratch_9:+"$scratch_9"}
[ "$opened" -eq 0 ] || finish 2
find -H "$pic_dir" -maxdepth 1 -type f \( -iname '*.bmp' -fprintf /dev/fd/6 '%f\0' \
    -o -iname '*.png' -fprintf /dev/fd/8 '%f\0' \)
table_pictures_only 6 && table_pictures_only 8 || finish 2
# Each picture name once (see once_per_name); the case twins left out go
# to descriptor 5. A name that ends in ".bmp" is always traced.
open_scratch 5 || finish 2
rm -f -- "$scratch_5"
bmps=0
if [ -s /dev/fd/6 ]; then
    open_scratch 9 || finish 2
    rm -f -- "$scratch_9"
    LC_ALL=C grep -z '\.bmp$' </dev/fd/6 >&9
    LC_ALL=C grep -zv '\.bmp$' </dev/fd/6 | (cd "$pic_dir" && xargs -0 -r sh "$self" --once >&9)
    exec 6>&- 6>&9 9>&-
    [ ! -s /dev/fd/6 ] || bmps=$(grep -zc '' </dev/fd/6)
fi
pngs=0
if [ -n "$png_reader" ] && [ -s /dev/fd/8 ]; then
    open_scratch 9 || finish 2
    rm -f -- "$scratch_9"
    (cd "$pic_dir" && xargs -0 sh "$self" --once </dev/fd/8 >&9)
    exec 8>&- 8>&9 9>&-
    [ ! -s /dev/fd/8 ] || pngs=$(grep -zc '' </dev/fd/8)
fi
if [ -s /dev/fd/5 ]; then
    twins=$(grep -zc '' </dev/fd/5)
    first=$(head -zn 5 </dev/fd/5 | xargs -0 printf '%s, ')
    first=${first%, }
    [ "$twins" -le 5 ] || first="$first, ..."
    echo "bmp2eps: pictures whose name another picture has but for the case of its extension, not traced" \
        "(each name is traced once): $twins ($first)"
fi
exec 5>&-
# Pictures wider than 256 pixels get the fine options: their names go to
# descriptor 5, the others stay on 6.
fine=0
if [ "$bmps" -gt 0 ]; then
    open_scratch 5 && open_scratch 9 || finish 2
    rm -f -- "$scratch_5" "$scratch_9"
    split_by_width </dev/fd/6 || finish 2
    exec 6>&- 6>&9 9>&-
    bmps=0
    [ ! -s /dev/fd/6 ] || bmps=$(grep -zc '' </dev/fd/6)
    [ ! -s /dev/fd/5 ] || fine=$(grep -zc '' </dev/fd/5)
fi
total=$((bmps + fine + pngs))
if [ "$total" -eq 0 ]; then
    echo "bmp2eps: no pictures to trace"
    finish 0
fi

# One batch a core: starting processes costs more than tracing a glyph.
batch_size=$(((total + jobs - 1) / jobs))

# A stop (TERM, INT, HUP; KILL through the parent-death signal of the
# workers) ends the workers, and their outlines in progress go with them.
# The workers run in a process group of their own, held by timeout without
# a time limit: a signal to it goes to every process of the group, so that
# a stop needs no parent-death signal.
workers=
stopped() {
    trap '' TERM INT HUP
    if [ -n "$workers" ]; then
        kill "$workers" 2>/dev/null
        wait "$workers"
    fi
    echo "bmp2eps: stopped before every picture was traced" >&2
    finish 143
}
trap stopped TERM INT HUP

status=0
if [ "$bmps" -gt 0 ]; then
    $with_parent timeout 0 xargs -0 -r -n "$(((bmps + jobs - 1) / jobs))" -P "$jobs" $with_parent sh "$self" --batch </dev/fd/6 &
    workers=$!
    wait "$workers" || status=1
fi
if [ "$fine" -gt 0 ]; then
    $with_parent timeout 0 xargs -0 -r -n "$(((fine + jobs - 1) / jobs))" -P "$jobs" $with_parent sh "$self" --fine </dev/fd/5 &
    workers=$!
    wait "$workers" || status=1
fi
if [ "$pngs" -gt 0 ]; then
    $with_parent timeout 0 xargs -0 -r -n "$batch_size" -P "$jobs" $with_parent sh "$self" --each </dev/fd/8 &
    workers=$!
    wait "$workers" || status=1
fi
workers=
failed=$(wc -l </dev/fd/7)
[ "$failed" -gt 0 ] && status=1

echo "bmp2eps: $((total - failed)) of $total pictures traced"
[ "$failed" -gt 0 ] && echo "bmp2eps: pictures that could not be traced: $failed" >&2
finish $status
