#!/usr/bin/env bash
# scripts/build.sh <build-dir> [cmake options...] [-- <targets...>]: configures and builds the tree
# (all of it, or the targets after "--"). Compiles through ccache when it is installed; its cache is
# .ccache/ in the tree unless CCACHE_DIR names another, and an empty or missing cache only means
# everything is compiled once. It builds as many files at once as there are cores it may use, or
# CMAKE_BUILD_PARALLEL_LEVEL when that is set (a machine shared with others).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:?usage: scripts/build.sh <build-dir> [cmake options...] [-- <targets...>]}
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done

if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$root/.ccache}
  # Paths below the tree are hashed relative to it, so another checkout shares the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-3G}
  # Files compiled with a precompiled header (cmake/norvale.cmake) are cached only when ccache
  # may skip the checks a precompiled header cannot pass: its macros and its fresh time stamp.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${options[@]}"
cmake --build "$dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
