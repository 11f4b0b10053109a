#!/usr/bin/env bash
# scripts/build.sh <build-dir> [cmake options...]: configures and builds the whole tree.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "$(nproc)"
