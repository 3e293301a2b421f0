#!/bin/bash
# The whole font build on the shipped glyph table, stage by stage, as the
# four buttons run it: pictures, tracing, TTX document, compile. Each round
# starts from an empty pic/ and data/ (deleted and synced); between rounds
# the floor runs: plain read(2) of every file the build left and plain
# write(2) of the same bytes, the least any build of these files costs.
#
#   bench/bench_build.sh [build dir] [rounds]
#
# The build dir (default build-bench, configured with -DKQ_BUILD_BENCH=ON
# -DCMAKE_BUILD_TYPE=Release) holds the program folder app/ and
# bench/bench_build_stage. The run works on a copy of the program folder
# under TMPDIR and prints, per figure, the minimum and median of the rounds.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
rounds=${2:-3}
stage=$build/bench/bench_build_stage
[[ -x $stage && -d $build/app ]] || { echo "build $build first (bench_build_stage, app/)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kqbuild.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
app=$work/app
cp -r "$build/app" "$app"
cp "$root"/program/tool/* "$app/tool/"
mkdir -p "$work/floor"

now() { date +%s.%N; }
declare -A times

clean_outputs() {
    find "$app/pic" -mindepth 1 -delete
    rm -rf -- "$app/data/kq" "$app/data/kq2012.ttx"
    sync
}

run_build() {
    local t0 t1 t2 t3 t4
    clean_outputs
    t0=$(now)
    "$stage" "$app" pictures
    t1=$(now)
    "$app/tool/bmp2eps.bat" </dev/null >"$work/trace.log" 2>&1 || { tail -3 "$work/trace.log"; exit 1; }
    t2=$(now)
    "$stage" "$app" ttx
    t3=$(now)
    "$app/tool/ttbrenfo.bat" </dev/null >"$work/compile.log" 2>&1 || { cat "$work/compile.log"; exit 1; }
    t4=$(now)
    times[pictures]+=" $(echo "$t1 - $t0" | bc)"
    times[tracing]+=" $(echo "$t2 - $t1" | bc)"
    times[ttx]+=" $(echo "$t3 - $t2" | bc)"
    times[compile]+=" $(echo "$t4 - $t3" | bc)"
    times[total]+=" $(echo "$t4 - $t0" | bc)"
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

for ((i = 1; i <= rounds; i++)); do
    run_build
    run_floor
    echo "round $i: build$(echo "${times[total]}" | awk '{ print " " $NF }') s, floor$(echo "${times[floor]}" | awk '{ print " " $NF }') s" >&2
done

glyphs=$(grep -c . "$app/tool/kq2012gdat.dat")
read -r fmin fmed <<<"$(stats "${times[floor]}")"
echo "whole build, $glyphs glyphs, $rounds rounds, $(nproc) cores; $(cat "$work/floor.log")"
echo "font $(wc -c <"$app/data/kq/kq2012.ttf") bytes, document $(wc -c <"$app/data/kq2012.ttx") bytes, outlines $(cat "$app"/pic/*.eps | wc -c) bytes"
for s in pictures tracing ttx compile total; do
    read -r mn md <<<"$(stats "${times[$s]}")"
    target="no target of its own"
    [[ $s == total ]] && target="target <= 35 s on 8 cores"
    printf '%-9s min %6.2f s  median %6.2f s;  floor min %.2f s median %.2f s;  ratio of medians x%.1f;  %s\n' \
        "$s" "$mn" "$md" "$fmin" "$fmed" "$(echo "$md / $fmed" | bc -l)" "$target"
done
