#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build and once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Most tests wait on sockets and timers rather than compute, so even a small machine runs four at once.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0

scripts/build.sh build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300 || status=1

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -Dsanitize=ON -DNORVALE_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600 || status=1

# Fuzz targets under libFuzzer (clang), each for a bounded time.
fuzz_seconds=${NORVALE_FUZZ_SECONDS:-20}
# Only the fuzz programs are built here (targets named fuzz_* or <module>_fuzz_*).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVALE_FUZZ=ON -DNORVALE_BENCH=OFF
fuzz_targets=$(ninja -C build-fuzz -t targets all | sed -nE 's/^((fuzz_|[A-Za-z0-9]+_fuzz_)[A-Za-z0-9_]*): phony$/\1/p' | sort -u)
if [ -n "$fuzz_targets" ]; then
  # shellcheck disable=SC2086
  ninja -C build-fuzz $fuzz_targets
fi
for script in $(find . -path ./build\* -prune -o -name run_fuzz.sh -print | sort); do
  echo "== $script"
  bash "$script" "$PWD/build-fuzz" "$fuzz_seconds" || status=1
done

exit $status
