#!/bin/bash
# Runs each image file fuzz target of a build made with NORVALE_FUZZ=ON for a bounded time.
# Builds nothing. Usage: run_fuzz.sh <build-dir> <seconds per target>
# New inputs go to a scratch corpus (the seed folders are only read); a crash leaves its input
# in the build folder's fuzz-artifacts/ and makes the script fail.
set -u
build=${1:?usage: run_fuzz.sh <build-dir> <seconds>}
seconds=${2:?usage: run_fuzz.sh <build-dir> <seconds>}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
ran=0
for kind in bmp tiff; do
  bin="$build/bin/imgfile2_fuzz_$kind"
  if [ ! -x "$bin" ]; then
    echo "run_fuzz: $bin is missing (configure with -DNORVALE_FUZZ=ON)" >&2
    exit 2
  fi
  if ! "$bin" -help=1 2>&1 | grep -q max_total_time; then
    echo "run_fuzz: $bin is not a libFuzzer build (configure with -DNORVALE_FUZZ=ON)" >&2
    exit 2
  fi
  corpus=$(mktemp -d)
  echo "run_fuzz: $kind for ${seconds}s"
  "$bin" "$corpus" "$here/seeds/$kind" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="$artifacts/$kind-" -print_final_stats=1 || status=1
  rm -rf "$corpus"
  ran=$((ran + 1))
done
echo "run_fuzz: $ran targets, $([ $status = 0 ] && echo no crash || echo CRASH, see $artifacts)"
exit $status
