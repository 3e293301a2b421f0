#!/bin/bash
# The whole font build on the shipped glyph table, stage by stage, as the
# four buttons run it: pictures, tracing, TTX document, compile. Each round
# starts from an empty pic/ and data/ (deleted and synced); between rounds
# the floor runs: plain read(2) of every file the build left and plain
# write(2) of the same bytes, the least any build of these files costs.
#
#   bench/bench_build.sh [build dir] [rounds] [sides]
#
#   build dir  a build folder configured with -DKQ_BUILD_BENCH=ON
#              -DCMAKE_BUILD_TYPE=Release and built (default build-bench
#              beside the sources): it holds the program folder app/ and
#              bench/bench_build_stage
#   rounds     how many builds to time, a whole number from 1 (default 3)
#   sides      the builds to time, by picture side: "256" (the shipped
#              settings), "1024" (the fine build: q_pic=1024 and the
#              shipped drawing scaled to 1024 pixels per em), or both
#              (default "256 1024"), each printed in turn
#
# The run works on a copy of the program folder under TMPDIR (with the
# sources' tool/ files) and prints the machine and the date first, then the
# work measured (glyphs, pictures, outlines, outline points, bytes) and,
# per figure, the minimum and median of the rounds. Beside the tracing stage it times potrace alone on the same
# pictures with the tracer's options, one batched run a core, so that the
# tracer's own work (listing, completeness checks, moves, log lines) shows
# as the difference. It fails with a message when there is nothing to
# measure.
set -euo pipefail

usage() {
    echo "usage: bench/bench_build.sh [build dir: configured with -DKQ_BUILD_BENCH=ON and built; default build-bench] [rounds: a whole number >= 1; default 3] [sides: \"256\", \"1024\" or \"256 1024\" (default)]" >&2
    exit 2
}
fail() { echo "bench_build: $*" >&2; exit 1; }
case ${1:-} in -h|--help) usage ;; esac
[[ $# -le 3 ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
given=${1:-$root/build-bench}
[[ -d $given ]] || fail "no build folder $given (configure it with -DKQ_BUILD_BENCH=ON and build it)"
build=$(cd "$given" && pwd -P)
rounds=${2:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "rounds must be a whole number from 1, not '$rounds'"
sides=${3:-256 1024}
for side in $sides; do [[ $side == 256 || $side == 1024 ]] || usage; done
stage=$build/bench/bench_build_stage
[[ -x $stage ]] || fail "no $stage: configure $build with -DKQ_BUILD_BENCH=ON and build it"
[[ -d $build/app/tool ]] || fail "no program folder $build/app: build $build first"
table=$root/program/tool/kq2012gdat.dat
[[ -s $table ]] || fail "no glyph table $table"

# Figures hold for the machine and the day they were taken on.
model=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -1)
echo "machine: $(nproc) cores to run on (of $(nproc --all)), ${model:-CPU model unknown}; $(date -u '+%Y-%m-%d %H:%M UTC')"

work=$(mktemp -d "${TMPDIR:-/tmp}/kqbuild.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
app=$work/app
cp -r "$build/app" "$app"
find "$root/program/tool" -maxdepth 1 -type f -exec cp -t "$app/tool/" -- {} +
mkdir -p "$work/floor"

now() { date +%s.%N; }
declare -A times

clean_outputs() {
    find "$app/pic" -mindepth 1 -delete
    rm -rf -- "$app/data/kq" "$app/data/kq2012.ttx"
    sync
}

# potrace alone, as the tracer runs it but without the tracer: the same
# options (the fine ones for pictures wider than 256 pixels), the pictures
# in one batched run a core, the outlines beside them.
tracer_options() {
    shape=$(sed -n 's/^'"$1"'SHAPE_OPTIONS="\(.*\)"$/\1/p' "$app/tool/bmp2eps.bat")
    format=$(sed -n 's/^'"$1"'FORMAT_OPTIONS="\(.*\)"$/\1/p' "$app/tool/bmp2eps.bat")
    [[ -n $shape && -n $format ]] || fail "no ${1}SHAPE_OPTIONS or ${1}FORMAT_OPTIONS in $app/tool/bmp2eps.bat"
}
potrace_alone() {
    local n cores
    n=$(find "$app/pic" -maxdepth 1 -type f -iname '*.bmp' | wc -l)
    cores=$(nproc)
    # shellcheck disable=SC2086  # the options are words
    (cd "$app/pic" && find . -maxdepth 1 -type f -iname '*.bmp' -print0 |
        xargs -0 -n $(((n + cores - 1) / cores)) -P "$cores" potrace $format $shape --)
}

run_build() {
    local t0 t1 t2 t3 t4 ta tb
    clean_outputs
    t0=$(now)
    "$stage" "$app" pictures
    ta=$(now)
    potrace_alone || fail "potrace alone failed"
    tb=$(now)
    find "$app/pic" -maxdepth 1 -name '*.eps' -delete
    sync
    t1=$(now)
    "$app/tool/bmp2eps.bat" </dev/null >"$work/trace.log" 2>&1 || { tail -3 "$work/trace.log"; exit 1; }
    t2=$(now)
    "$stage" "$app" ttx
    t3=$(now)
    "$app/tool/ttbrenfo.bat" </dev/null >"$work/compile.log" 2>&1 || { cat "$work/compile.log"; exit 1; }
    t4=$(now)
    times[pictures]+=" $(echo "$ta - $t0" | bc)"
    times[potrace]+=" $(echo "$tb - $ta" | bc)"
    times[tracing]+=" $(echo "$t2 - $t1" | bc)"
    times[ttx]+=" $(echo "$t3 - $t2" | bc)"
    times[compile]+=" $(echo "$t4 - $t3" | bc)"
    times[total]+=" $(echo "$t4 - $t1 + $ta - $t0" | bc)"
}

run_floor() {
    local t0 t1
    sync
    t0=$(now)
    "$stage" "$app" floor "$work/floor" >"$work/floor.log"
    t1=$(now)
    times[floor]+=" $(echo "$t1 - $t0" | bc)"
    find "$work/floor" -mindepth 1 -delete
    sync
}

# min and median of a list of seconds
stats() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The settings of a build of pictures SIDE pixels wide: the shipped ones,
# or for 1024 the shipped drawing scaled by four (AR PL UMing's em box fills
# the picture, its baseline at row 900).
settings_for() {
    local ini=$app/tool/kq2012.ini
    cp "$root/program/tool/kq2012.ini" "$ini"
    if [[ $1 == 1024 ]]; then
        sed -i -e '/^q_pic=/d' -e 's/^q_size=.*/q_size=768\r/' -e 's/^q_x0=.*/q_x0=0\r/' -e 's/^q_y0=.*/q_y0=-16\r/' \
            -e 's/^q_xsp=.*/q_xsp=0\r/' -e 's/^q_ysp=.*/q_ysp=-124\r/' "$ini"
        printf 'q_pic=1024\r\n' >>"$ini"
        tracer_options FINE_
    else
        tracer_options ""
    fi
}

measure() {
    local side=$1
    times=()
    settings_for "$side"
    echo "== the $side-pixel build =="
    for ((i = 1; i <= rounds; i++)); do
        run_build
        run_floor
        echo "round $i: build$(echo "${times[total]}" | awk '{ print " " $NF }') s, floor$(echo "${times[floor]}" | awk '{ print " " $NF }') s," \
            "tracing$(echo "${times[tracing]}" | awk '{ print " " $NF }') s, potrace alone$(echo "${times[potrace]}" | awk '{ print " " $NF }') s" >&2
    done

    # A program that does not draw pictures of that side measured another build.
    local width
    width=$(od -An -tu4 -j18 -N4 "$(find "$app/pic" -maxdepth 1 -name '*.bmp' -print -quit)" | tr -d ' ')
    [[ $width == "$side" ]] || fail "the $side-pixel build drew pictures $width pixels wide: the program does not take q_pic=$side"

    # The work the last round did; nothing measured is no figure.
    doc=$app/data/kq2012.ttx
    font=$app/data/kq/kq2012.ttf
    glyphs=$(grep -c '^<GlyphID ' "$doc" || true)
    outlined=$(grep -c '^<TTGlyph .*xMin=' "$doc" || true)
    points=$(grep -c '^<pt ' "$doc" || true)
    pictures=$(find "$app/pic" -maxdepth 1 -name '*.bmp' | wc -l)
    outlines=$(find "$app/pic" -maxdepth 1 -name '*.eps' | wc -l)
    font_bytes=$( [[ -f $font ]] && wc -c <"$font" || echo 0)
    (( glyphs > 0 )) || fail "the document holds no glyph: nothing was measured"
    (( pictures > 0 && outlines > 0 )) || fail "$pictures pictures and $outlines outlines were made: nothing was measured"
    (( outlined > 0 && points > 0 )) || fail "no glyph of the document has an outline: the compile measured nothing"
    (( font_bytes > 0 )) || fail "no font was compiled: $(tail -3 "$work/compile.log")"
    read -r fmin fmed <<<"$(stats "${times[floor]}")"
    echo "whole build, $glyphs glyphs ($outlined with outlines, $points outline points), $rounds rounds, $(nproc) cores; floor $(cat "$work/floor.log")"
    echo "pictures $pictures, outlines $outlines ($(cat "$app"/pic/*.eps | wc -c) bytes), document $(wc -c <"$doc") bytes, font $font_bytes bytes"
    read -r pmin pmed <<<"$(stats "${times[potrace]}")"
    read -r tmin tmed <<<"$(stats "${times[tracing]}")"
    printf 'potrace alone (one batched run a core) min %.2f s median %.2f s; tracing stage min %.2f s median %.2f s; the tracer'"'"'s own work %.2f s median, %.0f %% of potrace alone;  target <= 20 %%\n' \
        "$pmin" "$pmed" "$tmin" "$tmed" "$(echo "$tmed - $pmed" | bc -l)" "$(echo "100 * ($tmed - $pmed) / $pmed" | bc -l)"
    for s in pictures tracing ttx compile total; do
        read -r mn md <<<"$(stats "${times[$s]}")"
        target="no target of its own"
        [[ $s == compile ]] && target="target <= 2 s median on 8 cores"
        [[ $s == total ]] && target="target <= $([[ $side == 1024 ]] && echo 15 || echo 5) s median on 8 cores"
        printf '%-9s min %6.2f s  median %6.2f s;  floor min %.2f s median %.2f s;  ratio of medians x%.1f;  %s\n' \
            "$s" "$mn" "$md" "$fmin" "$fmed" "$(echo "$md / $fmed" | bc -l)" "$target"
    done
    echo "pictures take $(du -sb --apparent-size "$app/pic" --exclude='*.eps' | cut -f1) bytes in pic/"
}

for side in $sides; do
    measure "$side"
done
