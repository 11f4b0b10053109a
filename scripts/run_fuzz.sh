#!/usr/bin/env bash
# Runs every fuzz target of a build configured with clang and -DNORVALE_FUZZ=ON (the checked build of
# scripts/test.sh) for a bounded time.
#   scripts/run_fuzz.sh <build-dir> <seconds per target> [targets at once]
#   scripts/run_fuzz.sh <build-dir> --total <seconds> [targets at once]
# With --total the whole run takes about <seconds>, however many targets there are: the time is
# shared out evenly over the rounds of <targets at once> targets, each target getting at least
# NORVALE_FUZZ_MIN_SECONDS (10 by default); when that minimum does not fit, the run says how long it
# will take instead. So a new fuzz target makes the others' share smaller, not the run longer.
# The targets come from <build-dir>/fuzz_targets.txt (written by the configure step; build them
# with `cmake --build <build-dir> --target fuzz_all`). New inputs go to a scratch corpus and the
# seed folders are only read. Everything a run writes (corpus, temporary files, registry and
# runtime folders) lives in one temporary folder that is removed at the end; only a crash leaves
# its input behind, in <build-dir>/fuzz-artifacts/, and makes the script fail.
set -euo pipefail

usage() {
  echo "usage: $0 <build-dir> {<seconds per target> | --total <seconds>} [targets at once]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
build=$(cd "$1" && pwd)
shift
total=""
if [ "$1" = "--total" ]; then
  [ $# -ge 2 ] || usage
  total=$2
  shift 2
else
  seconds=$1
  shift
fi
parallel=${1:-$(nproc)}
for n in ${total:-${seconds}} "$parallel"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || usage
done
list=$build/fuzz_targets.txt
if [ ! -s "$list" ]; then
  echo "run_fuzz: $list is missing or empty (configure with clang and -DNORVALE_FUZZ=ON)" >&2
  exit 2
fi
count=$(grep -c . "$list")
if [ -n "$total" ]; then
  minimum=${NORVALE_FUZZ_MIN_SECONDS:-10}
  rounds=$(((count + parallel - 1) / parallel))
  seconds=$((total / rounds))
  if [ "$seconds" -lt "$minimum" ]; then
    seconds=$minimum
    echo "run_fuzz: ${total}s do not give $count targets ${minimum}s each; the run takes about $((rounds * seconds))s"
  fi
fi
# A finding of the undefined-behaviour checker shows where it was reached, as an address fault does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The leak checker misreads some thread-local storage blocks and crashes (see scripts/test.sh).
export ASAN_OPTIONS=${ASAN_OPTIONS:-intercept_tls_get_addr=0}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One target: its own corpus, temporary, registry and runtime folders; its output in a log.
run_one() {
  local target=$1 seeds=$2 max_len=$3
  local bin=$build/bin/$target dir=$work/$target
  local help=""
  [ -x "$bin" ] && help=$("$bin" -help=1 2>&1 || true)
  if [[ $help != *max_total_time* ]]; then
    echo "run_fuzz: $bin is missing or no libFuzzer build" >"$work/$target.log"
    return 2
  fi
  mkdir -p "$dir/corpus" "$dir/tmp" "$dir/registry" "$dir/runtime"
  local len=()
  [ "$max_len" != 0 ] && len=(-max_len="$max_len")
  (cd "$dir" && TMPDIR=$dir/tmp NORVALE_REGISTRY_DIR=$dir/registry NORVALE_RUNTIME_DIR=$dir/runtime \
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${len[@]}" \
      -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "$dir/corpus" "$seeds") \
    >"$work/$target.log" 2>&1
}

status=0
pids=()
names=()
finish_one() {
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "== $name: no crash ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" || true))"
  else
    echo "== $name: FAILED, see $artifacts"
    cat "$work/$name.log"
    status=1
  fi
}

echo "run_fuzz: $count targets, ${seconds}s each, $parallel at once"
while read -r target seeds max_len; do
  [ -n "$target" ] || continue
  run_one "$target" "$seeds" "$max_len" &
  pids+=("$!")
  names+=("$target")
  if [ ${#pids[@]} -ge "$parallel" ]; then
    finish_one
  fi
done <"$list"
while [ ${#pids[@]} -gt 0 ]; do
  finish_one
done
exit $status
