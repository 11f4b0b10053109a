#!/bin/bash
# Runs every fuzz target of the cycle report readers for a bounded time.
#   cyclereport/fuzz/run_fuzz.sh <build-dir> <seconds-per-target>
# The build folder is configured with clang and NORVALE_FUZZ=ON when it is not already; each
# target fuzzes a working copy of its seeds (in <build-dir>/cyclereport-fuzz/), and any crash it
# finds is left there as crash-* with the exit status of the run.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <build-dir> <seconds>" >&2
    exit 2
fi
mkdir -p "$1"
build=$(cd "$1" && pwd)
seconds=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
seeds=$src/cyclereport/fuzz/seeds
targets="reportrecv buffertoreport filetoreport"

if ! grep -q '^NORVALE_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_FUZZ=ON -DNORVALE_BENCH=OFF
fi
ninja -C "$build" $(for t in $targets; do echo cyclereport_fuzz_$t; done)

work=$build/cyclereport-fuzz
mkdir -p "$work"
export NORVALE_REGISTRY_DIR=$work/registry NORVALE_RUNTIME_DIR=$work/runtime
mkdir -p "$NORVALE_REGISTRY_DIR" "$NORVALE_RUNTIME_DIR"
status=0
for t in $targets; do
    corpus=$work/corpus-$t
    mkdir -p "$corpus"
    cp -n "$seeds/$t"/* "$corpus"/
    echo "== cyclereport_fuzz_$t for ${seconds}s"
    (cd "$work" && "$build/bin/cyclereport_fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -artifact_prefix="$work/$t-" "$corpus") || status=$?
done
exit $status
