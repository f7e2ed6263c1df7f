#!/usr/bin/env bash
# A header saved while a source that includes it compiles: the next build compiles that source again.
# A small project uses the tree's compile launcher (cmake/CompilerLauncher.cmake, without the compiler
# cache) with a compiler wrapper that reads the header as it was, saves a new version of the header and only
# then writes the object, as a long compile does when someone saves meanwhile.
# Usage: header-saved-during-compile.sh SOURCE_ROOT
set -euo pipefail
root=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/header-saved.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(HeaderSaved CXX)
set(BRIMLOW_RECOMPILE_EDITED ON CACHE BOOL "" FORCE)
set(BRIMLOW_CCACHE OFF CACHE BOOL "" FORCE)
include("$root/cmake/CompilerLauncher.cmake")
add_library(probe STATIC probe.cpp)
CMAKE
echo '#define PROBE_NAME probe_first' >"$work/src/probe.h"
printf '#include "probe.h"\nint PROBE_NAME() { return 1; }\n' >"$work/src/probe.cpp"

# The wrapper: compiles to a file beside the output; when SAVE_HEADER is set, then saves the header's
# second version; then writes the output.
cat >"$work/c++" <<'WRAP'
#!/usr/bin/env bash
set -eu
args=() out="" prev=""
for a in "$@"; do
    if [[ $prev == -o ]]; then out=$a; a=$a.part; fi
    args+=("$a")
    prev=$a
done
c++ "${args[@]}"
[[ -z $out ]] && exit 0
if [[ -n ${SAVE_HEADER:-} ]]; then
    sleep 0.05
    echo '#define PROBE_NAME probe_second' >"$SAVE_HEADER"
    sleep 0.05
fi
cp "$out.part" "$out"
rm -f "$out.part"
WRAP
chmod +x "$work/c++"

# The wrapper is the compiler the system has: its checks are skipped.
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$work/c++" -DCMAKE_CXX_COMPILER_WORKS=ON >/dev/null
SAVE_HEADER="$work/src/probe.h" ninja -C "$work/build" >/dev/null 2>&1
if ninja -C "$work/build" -n | grep -q "no work to do"; then
    echo "FAILED: the object compiled from the header's first version is taken as up to date"
    exit 1
fi
ninja -C "$work/build" >/dev/null 2>&1
symbols=$(nm "$work/build/libprobe.a")
if ! grep -q probe_second <<<"$symbols" || grep -q probe_first <<<"$symbols"; then
    echo "FAILED: the library does not hold the header's second version: $symbols"
    exit 1
fi
echo "the source was compiled again from the header saved during its compile"
