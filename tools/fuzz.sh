#!/bin/sh
# Builds the libFuzzer targets (tests/fuzz/fuzz_*.cpp) with clang and runs
# them side by side for a number of seconds each.
#
#   tools/fuzz.sh [seconds] [target...]     default: 60 seconds, every target
#
# Corpora grow in build-fuzz/corpus/<target>/ and are kept between runs;
# crashes land in build-fuzz/artifacts/<target>/, logs in build-fuzz/logs/.
set -eu

src=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd -P)
build=$src/build-fuzz
seconds=${1:-60}
[ $# -gt 0 ] && shift

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DKQ_FUZZ=ON >/dev/null
ninja -C "$build" $(cd "$src/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')

if [ $# -gt 0 ]; then
    targets=$*
else
    targets=$(cd "$src/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

# Seeds: the shipped files and fixtures that each target's input looks like.
seed() {
    case $1 in
        fuzz_eps | fuzz_ttglyph) ls "$src"/tests/data/eps/* 2>/dev/null ;;
        fuzz_settings) find "$src"/program/tool/ "$src"/tests/data/env/ -type f \( -name '*.ini' -o -path '*/env/*' \) 2>/dev/null ;;
        fuzz_glyphsign) ;;
        fuzz_pictures) ls "$src"/tests/data/pictures/fuzz/* 2>/dev/null ;;
        *) ls "$src"/tests/data/fuzz/"$1"/* 2>/dev/null ;;
    esac
}

mkdir -p "$build/logs"
pids=
for t in $targets; do
    corpus=$build/corpus/$t
    mkdir -p "$corpus" "$build/artifacts/$t"
    for f in $(seed "$t" || true); do
        [ -f "$f" ] && cp -n "$f" "$corpus/" 2>/dev/null || true
    done
    if [ "$t" = fuzz_glyphsign ] && [ -f "$src/program/tool/kq2012gdat.dat" ]; then
        # A few table lines, one a seed.
        i=0
        head -n 40 "$src/program/tool/kq2012gdat.dat" | while IFS= read -r line; do
            i=$((i + 1))
            printf '%s' "$line" > "$corpus/line$i"
        done
    fi
    if [ "$t" = fuzz_picname ] && [ -f "$src/program/tool/kq2012gdat.dat" ]; then
        # Picture names of the shipped table, and one name at the length limit.
        i=0
        head -n 40 "$src/program/tool/kq2012gdat.dat" | cut -d, -f3 | while IFS= read -r name; do
            i=$((i + 1))
            printf '%s' "$name" > "$corpus/name$i"
        done
        printf '%0245d' 0 > "$corpus/name-long"
    fi
    dict=
    [ "$t" = fuzz_eps ] || [ "$t" = fuzz_ttglyph ] && {
        printf '"moveto"\n"rlineto"\n"rcurveto"\n"closepath"\n"rmoveto"\n" "\n"\\x0a"\n"-"\n' > "$build/eps.dict"
        dict=-dict=$build/eps.dict
    }
    # Each run's temporary files stay in a folder of its own, removed below.
    rm -rf "$build/tmp/$t"
    mkdir -p "$build/tmp/$t"
    echo "fuzz: $t for $seconds s (log: $build/logs/$t.log)"
    TMPDIR=$build/tmp/$t "$build/tests/fuzz/$t" "$corpus" $dict -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" -rss_limit_mb=2048 >"$build/logs/$t.log" 2>&1 &
    pids="$pids $!"
done

status=0
for pid in $pids; do
    wait "$pid" || status=1
done

for t in $targets; do
    left=$(find "$build/tmp/$t" -mindepth 1 | wc -l)
    [ "$left" -eq 0 ] || echo "fuzz: $t left $left temporary files behind"
    rm -rf "$build/tmp/$t"
    log=$build/logs/$t.log
    runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -a -o '[0-9]*$' || echo '?')
    cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -a -o '[0-9]*' || echo '?')
    found=$(ls "$build/artifacts/$t" | grep -c -E '^(crash|leak|oom|timeout)-' || true)
    slow=$(ls "$build/artifacts/$t" | grep -c '^slow-unit-' || true)
    echo "fuzz: $t: $runs runs, coverage $cov, findings $found, slow inputs $slow"
done
exit $status
