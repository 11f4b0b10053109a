#!/bin/bash
# Runs the XMODEM and block code fuzz targets of a build made with NORVALE_FUZZ=ON (clang) for a
# bounded time each. Builds nothing. Usage: run_fuzz.sh <build-dir> <seconds per target>
# New inputs go to a scratch corpus (the seed folders are only read); a crash leaves its input in
# <build-dir>/fuzz-artifacts/ and makes the script fail.
set -u
build=${1:?usage: run_fuzz.sh <build-dir> <seconds>}
seconds=${2:?usage: run_fuzz.sh <build-dir> <seconds>}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
export NORVALE_REGISTRY_DIR=$(mktemp -d) NORVALE_RUNTIME_DIR=$(mktemp -d)
status=0
for kind in xmodem blockcode; do
  bin="$build/bin/fuzz_$kind"
  if [ ! -x "$bin" ] || ! "$bin" -help=1 2>&1 | grep -q max_total_time; then
    echo "run_fuzz: $bin is missing or no libFuzzer build (configure with clang and -DNORVALE_FUZZ=ON)" >&2
    exit 2
  fi
  corpus=$(mktemp -d)
  echo "run_fuzz: $kind for ${seconds}s"
  "$bin" "$corpus" "$here/seeds/$kind" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=70000 -artifact_prefix="$artifacts/$kind-" -print_final_stats=1 || status=1
  rm -rf "$corpus"
done
rm -rf "$NORVALE_REGISTRY_DIR" "$NORVALE_RUNTIME_DIR"
echo "run_fuzz: $([ $status = 0 ] && echo no crash || echo CRASH, see $artifacts)"
exit $status
