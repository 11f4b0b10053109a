#!/usr/bin/env bash
# Installs what is missing, builds the suite as it ships and tries its installed form, builds every
# test (and the benchmarks) with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all,
# then each fuzz target for a bounded time (NORVALE_FUZZ_SECONDS, 20 by default).
#
# Every test runs once, in the checked build: on a 2-core machine a second, unchecked build of the
# tests would cost as much again as everything else together.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Most tests wait on sockets and timers rather than compute, so even a small machine runs four at once.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
started=$SECONDS
step() { echo "== $(date +%T) [$((SECONDS - started))s] $*"; }

step "product build"
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
step "install test"
scripts/install_test.sh build-test || status=1

step "sanitizer build"
# -O1 keeps every check and halves the checked programs' run time against -O0; line tables (-g1)
# are all a report's stack needs and cost a third less to compile than full debug information.
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" \
  -Dsanitize=ON -DBUILD_TESTING=ON -DNORVALE_BENCH=ON
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600 || status=1

# One build for every fuzz target (clang, libFuzzer, AddressSanitizer); only what they need is built.
step "fuzz build"
scripts/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DNORVALE_FUZZ=ON -DNORVALE_BENCH=OFF -DBUILD_TESTING=ON -- fuzz_all
step "fuzz runs"
scripts/run_fuzz.sh build-fuzz "${NORVALE_FUZZ_SECONDS:-20}" || status=1

step "done (status $status)"
exit $status
