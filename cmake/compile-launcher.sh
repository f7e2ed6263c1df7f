#!/usr/bin/env bash
# Runs one compile command (the arguments, after any leading NAME=VALUE settings, which are exported to it)
# and makes sure that a source or header saved while it ran gets it run again at the next build.
#
# Ninja decides by modification times alone: an object whose compile read a header before the header was
# saved, but finished writing after that, looks newer than the header and is kept, so the build links
# objects of two versions of one class. Here, when the command succeeded and any file that its dependency
# file (-MF) lists changed after the command started, the output gets the start time as its modification
# time: older than that file, so the next build compiles it again. Paths with blanks in the dependency file
# are not followed (the tree has none).
set -uf

while [[ $# -gt 0 && $1 == [A-Za-z_]*=* ]]; do
    export "${1?}"
    shift
done

depfile=""
output=""
prev=""
for arg in "$@"; do
    case "$prev" in
    -MF) depfile=$arg ;;
    -o) output=$arg ;;
    esac
    prev=$arg
done
if [[ -z $depfile || -z $output ]]; then
    exec "$@"
fi

# The start, in the clock that file times come from.
marker=$(mktemp "${TMPDIR:-/tmp}/compile-start.XXXXXX") || exec "$@"
"$@"
status=$?
if [[ $status -eq 0 && -f $depfile && -f $output ]]; then
    # The dependency file: "target: input input \<newline> input ...".
    deps=$(sed -e 's/\\$//' -e '1s/^[^:]*://' "$depfile")
    changed=""
    if [[ -n ${deps//[[:space:]]/} ]]; then
        # shellcheck disable=SC2086 # the inputs are words of the dependency file
        changed=$(find -L $deps -prune -newer "$marker" -print -quit 2>/dev/null)
    fi
    if [[ -n $changed ]]; then
        touch -m -r "$marker" "$output"
        echo "note: $changed changed while $output was compiled; it will be compiled again" >&2
    fi
fi
rm -f "$marker"
exit $status
