#!/bin/sh
# Stands in for potrace and reports success whatever it writes, as potrace
# does when its writes fail. Every outline it writes is the file
# $STUB_SOURCE, whole (STUB_OUTLINE=complete), cut after 300 bytes (cut) or
# empty (empty). With STUB_REFUSE_BATCH set it fails a run of several
# pictures (no -o), so that the tracer traces them one at a time. With
# STUB_STARTED set it first adds its process number to that file, and with
# STUB_DELAY set it waits that many seconds before writing.
[ -z "$STUB_STARTED" ] || echo $$ >> "$STUB_STARTED"
[ -z "$STUB_DELAY" ] || sleep "$STUB_DELAY"
out=
while [ $# -gt 0 ]; do
    case $1 in
        -o) out=$2; shift ;;
        --) shift; break ;;
    esac
    shift
done
write() {
    case $STUB_OUTLINE in
        empty) : > "$1" ;;
        cut) head -c 300 "$STUB_SOURCE" > "$1" ;;
        *) cat "$STUB_SOURCE" > "$1" ;;
    esac
}
if [ "$out" = - ]; then
    write /dev/stdout
    exit 0
elif [ -n "$out" ]; then
    write "$out"
    exit 0
fi
[ -n "$STUB_REFUSE_BATCH" ] && exit 1
for f do write "${f%.*}.eps"; done
exit 0
