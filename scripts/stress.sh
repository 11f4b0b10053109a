#!/usr/bin/env bash
# scripts/stress.sh <ctest regex> [runs=50] [at once=8]: runs the tests of the checked build that the
# regex names (as ctest -R picks them) many times, several runs at once, all of them pinned to two
# cores, the way a loaded CI machine runs them. A run is every named test once, one after another.
# It prints "stress: passed: N of M runs" and the runs' times, keeps the log of each failed run (and
# names it), and exits non-zero when any run failed.
#
# NORVALE_STRESS_BUILD names the build (build-check by default), NORVALE_STRESS_CORES the cores
# (taskset's list, 0,1 by default). The sanitizers' options are those scripts/test.sh sets.
#
# The runs do not go through ctest: it writes its logs to Testing/ in the build folder, which runs at
# once would share. The script asks ctest once for each test's command, environment, working folder
# and time limit, and starts that command itself for every run.
set -euo pipefail
cd "$(dirname "$0")/.."
regex=${1:?usage: scripts/stress.sh <ctest regex> [runs=50] [at once=8]}
runs=${2:-50}
atonce=${3:-8}
build=${NORVALE_STRESS_BUILD:-build-check}
cores=${NORVALE_STRESS_CORES:-0,1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The listing also runs the test programs' discovery once, before any run, so runs never race it.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
ctest --test-dir "$build" --show-only=json-v1 -R "$regex" >"$listing"

python3 - "$listing" "$runs" "$atonce" "$cores" "$regex" <<'EOF'
import json, os, signal, statistics, subprocess, sys, tempfile, threading, time

listing, runs, atonce, cores, regex = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
with open(listing) as f:
    tests = []
    for t in json.load(f).get("tests", []):
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if props.get("DISABLED"):
            continue
        env = dict(os.environ)
        for kv in props.get("ENVIRONMENT", []):
            k, _, v = kv.partition("=")
            env[k] = v
        tests.append({
            "name": t["name"],
            "command": t["command"],
            "cwd": props.get("WORKING_DIRECTORY") or os.getcwd(),
            "env": env,
            # ctest's own default limit when a test names none.
            "timeout": float(props.get("TIMEOUT") or 1500),
        })
if not tests:
    sys.exit(f"stress: no test matches {regex!r}")
if runs < 1 or atonce < 1:
    sys.exit("stress: runs and at once must be at least 1")

logs = tempfile.mkdtemp(prefix="norvale-stress-")
print(f"stress: {len(tests)} test(s), {runs} runs, {atonce} at once, on cores {cores}", flush=True)
for t in tests:
    print(f"  {t['name']}", flush=True)

lock = threading.Lock()
times, failed = [], []
next_run = [0]

def run_once(i):
    path = os.path.join(logs, f"run-{i}.log")
    ok = True
    start = time.monotonic()
    with open(path, "w") as log:
        for t in tests:
            log.write(f"== {t['name']}: {' '.join(t['command'])}\n")
            log.flush()
            t0 = time.monotonic()
            p = subprocess.Popen(["taskset", "-c", cores] + t["command"], cwd=t["cwd"], env=t["env"],
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True)
            try:
                rc = p.wait(timeout=t["timeout"])
                verdict = "passed" if rc == 0 else f"failed (exit {rc})"
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                rc, verdict = -1, f"timed out after {t['timeout']:.0f} s"
            log.write(f"== {t['name']}: {verdict} in {time.monotonic() - t0:.1f} s\n")
            if rc != 0:
                ok = False
    elapsed = time.monotonic() - start
    with lock:
        times.append(elapsed)
        if ok:
            os.unlink(path)
        else:
            failed.append(i)
            print(f"stress: run {i} failed after {elapsed:.1f} s: {path}", flush=True)

def worker():
    while True:
        with lock:
            if next_run[0] >= runs:
                return
            next_run[0] += 1
            i = next_run[0]
        run_once(i)

threads = [threading.Thread(target=worker) for _ in range(min(atonce, runs))]
for th in threads:
    th.start()
for th in threads:
    th.join()

passed = runs - len(failed)
times.sort()
print(f"stress: passed: {passed} of {runs} runs")
print(f"stress: run time min {times[0]:.1f} s, median {statistics.median(times):.1f} s, max {times[-1]:.1f} s")
if failed:
    print(f"stress: logs of the failed runs in {logs}")
    sys.exit(1)
os.rmdir(logs)
EOF
