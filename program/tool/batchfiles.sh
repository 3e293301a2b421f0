# The file checks that both batch programs share; they read this file with
# ".". The batch sets batch (its name, which starts its messages) and
# data_dir (the program's data folder) first.
#
# The batches write only files that they have just made themselves: a name
# the program writes may hold a link, a FIFO or a folder that came with an
# unpacked archive, and writing through it would change a file elsewhere or
# wait for a reader for ever.

# What stands at a name, when it is anything but a plain file: "a link",
# "a dangling link", "a folder", "a FIFO" or "a special file"; nothing for a
# plain file or no file.
odd_kind() {
    if [ -L "$1" ]; then
        if [ -e "$1" ]; then echo "a link"; else echo "a dangling link"; fi
    elif [ -d "$1" ]; then
        echo "a folder"
    elif [ -p "$1" ]; then
        echo "a FIFO"
    elif [ -e "$1" ] && [ ! -f "$1" ]; then
        echo "a special file"
    fi
}

# Prints the name of a new temporary file (make_temp STEM) or folder
# (make_temp -d STEM): under TMPDIR when it can take one, else in the
# program's data folder, so that a missing or read-only TMPDIR stops
# nothing. Says what is wrong when neither can.
make_temp() {
    if [ "$1" = -d ]; then
        mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX" 2>/dev/null || mktemp -d "$data_dir/.$2.XXXXXX" 2>/dev/null
    else
        mktemp "${TMPDIR:-/tmp}/$1.XXXXXX" 2>/dev/null || mktemp "$data_dir/.$1.XXXXXX" 2>/dev/null
    fi && return 0
    echo "$batch: cannot make a temporary file, neither in ${TMPDIR:-/tmp} nor in $data_dir" >&2
    return 1
}

# Opens a new temporary file on descriptor FD for appending (open_scratch
# FD STEM) and removes its name at once, so that nothing of it is left
# however the batch ends. /dev/fd/FD reads it from the start.
open_scratch() {
    scratch=$(make_temp "$2") || return 1
    eval "exec $1>>\"\$scratch\""
    rm -f -- "$scratch"
}

# Everything the batch prints also goes to the log file $1, which each run
# makes afresh: a new file takes the name by a rename, which replaces a
# link, a FIFO or a device there instead of writing through it; a folder
# there stays and no log is kept. Output and errors go through a tee each;
# when both go to one place (a terminal, one file) one tee carries both, so
# that the log keeps their order. A reader that stops early (a pager) does
# not cut the log short. log_note tells what stood at the name before, for
# the batch to print.
log_pids=
log_note=
start_log() {
    # A closed output would end the shell at the first redirection.
    [ -e /dev/stdout ] || exec >/dev/null
    [ -e /dev/stderr ] || exec 2>/dev/null
    _kind=$(odd_kind "$1")
    if [ "$_kind" = "a folder" ]; then
        echo "$batch: $1 is a folder, not a file: no log is written; remove the folder" >&2
        return 1
    fi
    if ! _fresh=$(mktemp "$(dirname -- "$1")/.${1##*/}.XXXXXX" 2>/dev/null); then
        echo "$batch: cannot write the log $1" >&2
        return 1
    fi
    chmod "$(printf '%o' $((0666 & ~$(umask))))" "$_fresh" 2>/dev/null
    exec 5>>"$_fresh"
    if ! mv -fT -- "$_fresh" "$1" 2>/dev/null; then
        exec 5>&-
        rm -f -- "$_fresh"
        echo "$batch: cannot write the log $1" >&2
        return 1
    fi
    [ -z "$_kind" ] || log_note="$1 was $_kind, not a file: a new log took its place"
    if ! _fifos=$(make_temp -d "$batch"); then
        exec 5>&-
        return 1
    fi
    if ! mkfifo -m 600 -- "$_fifos/out" "$_fifos/err"; then
        rm -rf -- "$_fifos"
        exec 5>&-
        return 1
    fi
    # The tees write to the file that was just made, through the descriptor.
    if [ /dev/stdout -ef /dev/stderr ]; then
        tee -ap /dev/fd/5 <"$_fifos/out" &
        log_pids=$!
        exec 3>&1 4>&2 >"$_fifos/out" 2>&1
    else
        tee -ap /dev/fd/5 <"$_fifos/out" &
        log_pids=$!
        tee -ap /dev/fd/5 <"$_fifos/err" >&2 &
        log_pids="$log_pids $!"
        exec 3>&1 4>&2 >"$_fifos/out" 2>"$_fifos/err"
    fi
    exec 5>&-
    # Both ends are open: the names are no longer needed.
    rm -rf -- "$_fifos"
}

# Lets the tees write the last lines, so that the log is whole and a
# terminal shows everything before the prompt.
stop_log() {
    [ -n "$log_pids" ] || return 0
    exec >&3 2>&4 3>&- 4>&-
    wait $log_pids
    log_pids=
}

# A command that ends the program it starts when the batch ends, however
# the batch ends (killed included): the parent-death signal, where setpriv
# can set it.
with_parent=
if command -v setpriv >/dev/null 2>&1 && setpriv --pdeathsig TERM true 2>/dev/null; then
    with_parent="setpriv --pdeathsig TERM"
fi
