# The file checks that both batch programs share; they read this file with
# ".". The batch sets batch (its name, which starts its messages) and
# data_dir (the program's data folder) first.
#
# The batches write only files that they have just made themselves: a name
# the program writes may hold a link, a FIFO or a folder that came with an
# unpacked archive, and writing through it would change a file elsewhere or
# wait for a reader for ever.

# What stands at a name, when it is anything but a plain file, in odd:
# "a link", "a dangling link", "a folder", "a FIFO" or "a special file";
# empty for a plain file or no file.
odd_kind() {
    odd=
    if [ -L "$1" ]; then
        if [ -e "$1" ]; then odd="a link"; else odd="a dangling link"; fi
    elif [ -d "$1" ]; then
        odd="a folder"
    elif [ -p "$1" ]; then
        odd="a FIFO"
    elif [ -e "$1" ] && [ ! -f "$1" ]; then
        odd="a special file"
    fi
}

# Creates a new empty file (mode as the umask gives it); fails, without
# opening anything, when anything at all stands at the name.
new_file() {
    [ ! -e "$1" ] && [ ! -L "$1" ] || return 1
    set -C
    { true >"$1"; } 2>/dev/null
    _made=$?
    set +C
    return $_made
}

# Temporary files go under TMPDIR when it can take them, else into the
# program's data folder, so that a missing or read-only TMPDIR stops
# nothing. Their names hold the batch's name and process number.
no_temp() {
    echo "$batch: cannot make a temporary file, neither in ${TMPDIR:-/tmp} nor in $data_dir" >&2
    return 1
}

# Opens a new temporary file on descriptor FD for appending (open_scratch
# FD); /dev/fd/FD reads it from the start. Its name, in scratch_FD, is to
# be removed as soon as every such file is open (one rm for all), so that
# nothing of them is left however the batch ends.
open_scratch() {
    for _name in "${TMPDIR:-/tmp}/$batch.$$.$1" "$data_dir/.$batch.$$.$1"; do
        if new_file "$_name"; then
            eval "exec $1>>\"\$_name\"; scratch_$1=\$_name"
            return 0
        fi
    done
    no_temp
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
    odd_kind "$1"
    if [ "$odd" = "a folder" ]; then
        echo "$batch: $1 is a folder, not a file: no log is written; remove the folder" >&2
        return 1
    fi
    _fresh=${1%/*}/.${1##*/}.$$
    new_file "$_fresh" || _fresh=$(mktemp "${1%/*}/.${1##*/}.XXXXXX" 2>/dev/null) || _fresh=
    if [ -n "$_fresh" ]; then
        exec 5>>"$_fresh"
        mv -fT -- "$_fresh" "$1" 2>/dev/null || { rm -f -- "$_fresh"; _fresh=; exec 5>&-; }
    fi
    if [ -z "$_fresh" ]; then
        echo "$batch: cannot write the log $1" >&2
        return 1
    fi
    [ -z "$odd" ] || log_note="$1 was $odd, not a file: a new log took its place"
    for _fifo in "${TMPDIR:-/tmp}/$batch.$$" "$data_dir/.$batch.$$" ""; do
        [ -n "$_fifo" ] || { no_temp; exec 5>&-; return 1; }
        ! mkfifo -m 600 -- "$_fifo.out" 2>/dev/null || break
    done
    # The tees write to the file that was just made, through the descriptor.
    _err=
    if [ ! /dev/stdout -ef /dev/stderr ] && mkfifo -m 600 -- "$_fifo.err" 2>/dev/null; then
        _err=$_fifo.err
        tee -ap /dev/fd/5 <"$_fifo.out" &
        log_pids=$!
        tee -ap /dev/fd/5 <"$_err" >&2 &
        log_pids="$log_pids $!"
        exec 3>&1 4>&2 >"$_fifo.out" 2>"$_err"
    else
        tee -ap /dev/fd/5 <"$_fifo.out" &
        log_pids=$!
        exec 3>&1 4>&2 >"$_fifo.out" 2>&1
    fi
    exec 5>&-
    # Both ends are open: the names are no longer needed.
    rm -f -- "$_fifo.out" ${_err:+"$_err"}
}

# Lets the tees write the last lines, so that the log is whole and a
# terminal shows everything before the prompt.
stop_log() {
    [ -n "$log_pids" ] || return 0
    exec >&3 2>&4 3>&- 4>&-
    wait $log_pids
    log_pids=
}

# Ends the batch with status $1 once its log is whole. Started in a
# terminal window of its own (in_terminal, which the batch sets before its
# output goes anywhere else), the window stays until Enter is pressed, so
# that the result can be read; not after a stop by signal.
end_batch() {
    stop_log
    if [ -n "$in_terminal" ] && [ "$1" -lt 128 ]; then
        printf 'Press Enter to close. '
        read -r _
    fi
    exit "$1"
}

# A command that ends the program it starts when the batch ends, however
# the batch ends (killed included): the parent-death signal, where setpriv
# (util-linux 2.33 and later) can set it.
with_parent=
if command -v setpriv >/dev/null 2>&1; then
    with_parent="setpriv --pdeathsig TERM"
fi
