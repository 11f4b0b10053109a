#!/usr/bin/env bash
# Installs what is missing, builds the suite as it ships (gcc) and tries its installed form, checks
# that every test source compiles on its own (gcc, syntax only), then makes one checked build with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer, every finding fatal, libFuzzer's coverage
# instrumentation throughout) of every test, fuzz target and benchmark, runs every test there and
# then every fuzz target from the same build, the fuzz time shared out so that all of them together
# take about NORVALE_FUZZ_TOTAL_SECONDS (180 by default; at least 10 seconds a target, see
# scripts/run_fuzz.sh --total).
#
# Every test runs once, in the checked build, and the fuzz targets come from that build too: on a
# 2-core machine a second build of the tests or of the fuzz targets would cost as much again as
# everything else together.
#
# The check of the test sources on their own needs nothing of the other steps (its own configuration
# and the generated headers only) and only parses, so it runs beside them from the start at the
# lowest priority (SCHED_IDLE, else nice 19): it takes the cores the builds' configure steps, their
# last links and the tests (which mostly wait on sockets and timers) leave idle, and gives them back
# the moment anything else wants them. Run after the tests, it cost a quarter of the whole run.
# Where the kernel groups each session for scheduling (autogroup), a session of its own would make
# the check a group of its own that competes with the rest as an equal, whatever its own policy:
# its group is niced to 19 as well, so the idle policy keeps meaning idle there too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Most tests wait on sockets and timers rather than compute, so even a small machine runs four at once.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
started=$SECONDS
step() { echo "== $(date +%T) [$((SECONDS - started))s] $*"; }

# No build compiles a test file on its own: gcc builds no tests here, and clang compiles them in
# unity batches behind precompiled headers, which hand a file the headers it forgot. gcc checks
# each file of the tests, fuzz targets, benchmarks and demonstration programs alone, with its own
# compile command and no code generated (cmake/sources_alone.py); only the generated headers are
# built.
alone_log=$(mktemp "${TMPDIR:-/tmp}/norvale-alone.XXXXXX")
idle=(nice -n 19)
chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0)
autogroup=off
[ "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null)" = 1 ] && autogroup=on
# A process group of its own, so that an early end of this script ends all of it.
NORVALE_ALONE_LOG=$alone_log setsid "${idle[@]}" bash -c 'set -e
  { echo 19 >/proc/self/autogroup; } 2>/dev/null || true
  scripts/build.sh build-alone -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DNORVALE_UNITY=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -- norvale_generated >"$NORVALE_ALONE_LOG.build" 2>&1 ||
    { cat "$NORVALE_ALONE_LOG.build"; exit 1; }
  python3 cmake/sources_alone.py --tests build-alone "$(nproc)"' </dev/null >"$alone_log" 2>&1 &
alone_pid=$!
# The group may be gone already; under errexit a failed kill here would turn a passing run into exit 1.
trap 'kill -- "-$alone_pid" 2>/dev/null || true; rm -f "$alone_log" "$alone_log.build"' EXIT
step "test sources alone: started beside the other steps (${idle[*]}; autogroup scheduling $autogroup)"

step "product build"
# Optimized as it ships, without the debug information that nothing here reads and that only costs
# compile time.
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
step "install test"
scripts/install_test.sh build-test || status=1

step "checked build"
# clang, because libFuzzer needs it and its UndefinedBehaviorSanitizer also checks dynamic types and
# calls through function pointers. -O1 keeps every check and halves the checked programs' run time
# against -O0 (the test programs' own files compile at -O0 there, cmake/norvale.cmake); line tables (-g1) are all a report's stack needs and cost a third less to compile
# than full debug information.
scripts/build.sh build-check -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" \
  -DNORVALE_FUZZ=ON -DBUILD_TESTING=ON -DNORVALE_BENCH=ON
# intercept_tls_get_addr=0: the leak checker of this clang (and of gcc up to 13) takes some blocks of
# a loaded library's thread-local storage for an older glibc's layout and crashes on its way out of a
# program that passed (the PDF printer test does it every time); without the interception it leaves
# those blocks out of its scan and still scans the stacks, the heap and the static thread storage.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step "checked tests"
# A window program's cases all run in its whole runs (several processes, each sharing its cases,
# cmake/norvale.cmake): their one-by-one runs, label "case", would run each of them a second time.
ctest --test-dir build-check --output-on-failure -j "$jobs" --timeout 600 -LE '^case$' || status=1
step "fuzz runs"
scripts/run_fuzz.sh build-check --total "${NORVALE_FUZZ_TOTAL_SECONDS:-180}" || status=1

step "test sources alone: its result"
wait "$alone_pid" || status=1
cat "$alone_log"

step "done (status $status)"
exit $status
