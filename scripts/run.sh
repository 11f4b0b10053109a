#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the programs, the modules they load and the
# simulator; no tests), registers the modules, starts a simulated camera and opens the main
# program on it (until it exists, the newest program; with none, the camera runs until Ctrl-C).
# The camera is photometric and of the newest software level (camsim --photometric --level 10), so
# every program, the normalization utility included, works on it. Arguments go to the simulator: scripts/run.sh -v logs what reaches the
# camera.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "run.sh: $*"; }
# Its own help first, before anything is installed or built; then the simulator's options, which
# the simulator itself lists once it is built.
for arg in "$@"; do
  case $arg in
  -h | --help)
    cat <<'USAGE'
Usage: scripts/run.sh [camsim options]
Installs what is missing (scripts/setup.sh), builds the programs, the modules they load and the
camera simulator in build/ (no tests), registers the modules, starts the simulated camera SIMCAM
on 127.0.0.2 (camsim --photometric --level 10) and opens the main program zelkova on it. Closing
zelkova stops the camera; Ctrl-C stops both. One run.sh at a time: its camera holds 127.0.0.2's
camera ports. README.md, Run, says what to try.

Every argument goes to the simulated camera, for example:
  -v                 the camera logs every connection, command and reply
  --rate 0           no reads of its own (1 a second by default)
  --part-queue 5     five records in its part queue
  --fault report:close:5
                     it closes its report link after every five records

USAGE
    if [ -x build/bin/camsim ]; then
      echo "The simulated camera's options (build/bin/camsim --help):"
      echo
      build/bin/camsim --help
    else
      echo "The simulated camera's options: build/bin/camsim --help, once run.sh has built it."
    fi
    exit 0
    ;;
  esac
done
say "installs what is missing, builds, starts a simulated camera and opens the main program."
say "checking the packages the build needs..."
scripts/setup.sh

build=build
# As many compilers at once as scripts/build.sh runs.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# In-process servers and control libraries: built and registered when the tree has them.
servers=(tamsyn zktalreghelper zelkit tamsynui zkmsgwnd)
# Programs for people: the main program first, then the small tools.
programs=(zelkova cv_qview cv_debugwnd cv_flasher corvanenormalization)
# Tools the README's first steps name (zkpasswd sets the control password).
tools=(zkpasswd)
program_dirs=(programs/zelkova programs/qview programs/debugwnd programs/flasher programs/normalize)

# Configure once; afterwards the build files renew themselves when the tree's CMake files change.
configure_log=$(mktemp "${TMPDIR:-/tmp}/norvale-configure.XXXXXX")
if [ ! -f "$build/build.ninja" ]; then
  say "configuring the build in $build/ (once; about 20 seconds)..."
  configure=(scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -- help)
else
  configure=(ninja -C "$build" build.ninja)
fi
if ! "${configure[@]}" >"$configure_log" 2>&1; then
  cat "$configure_log"
  rm -f "$configure_log"
  say "configuring the build failed (above)" >&2
  exit 1
fi
rm -f "$configure_log"
known=$(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')
has() { grep -qx "$1" <<<"$known"; }
targets=(camsim nvregsvr)
for t in "${servers[@]}"; do has "$t" && targets+=("$t"); done
built=()
for p in "${programs[@]}"; do has "$p" && built+=("$p"); done
targets+=("${built[@]}")
for t in "${tools[@]}"; do has "$t" && targets+=("$t"); done
# The program to open: the main program, else the one whose folder came into the tree last.
program=""
if has zelkova; then
  program=zelkova
else
  newest=0
  for i in "${!programs[@]}"; do
    has "${programs[$i]}" || continue
    added=$(git log --diff-filter=A --format=%ct -1 -- "${program_dirs[$i]}" 2>/dev/null || true)
    if [ -z "$program" ] || [ "${added:-0}" -gt "$newest" ]; then
      program=${programs[$i]}
      newest=${added:-0}
    fi
  done
fi

# What building costs: about ten seconds of one core per step when nothing is cached.
steps=$(ninja -C "$build" -n "${targets[@]}" | grep -c '^\[' || true)
if [ "$steps" -gt 0 ]; then
  minutes=$(((steps * 10 + jobs * 60 - 1) / (jobs * 60)))
  say "building ${built[*]:-no program}, the camera simulator and the modules they load: $steps steps," \
    "about $minutes min with $jobs compilers at once (a first build; much less once ccache has seen the sources)."
  # The build's own configure step tells what it looked for ("-- ..."); only the build is shown.
  scripts/build.sh "$build" -- "${targets[@]}" | { grep --line-buffered -v '^-- ' || true; }
else
  say "${built[*]:-the camera simulator} already built."
fi

# Register every server module so programs can create its objects.
modules=()
for t in "${servers[@]}"; do
  has "$t" && modules+=("$build/bin/lib$t.so")
done
registered=$("$build/bin/nvregsvr" "${modules[@]}")
echo "$registered"
registry=$(sed -n '1s/.* in the registry in //p' <<<"$registered")

log=$(mktemp "${TMPDIR:-/tmp}/norvale-camsim.XXXXXX")
camsim_pid=""
program_pid=""
# Asks a process this script started to end and waits until it has: a program ends on SIGTERM as
# its close box ends it (it gives up control of the camera and saves its cameras and windows),
# which takes a moment; one that has not ended after 20 s is killed.
stop_process() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# Ends what this script started: the program first (it still talks to the camera as it ends),
# then the camera.
stop_started() {
  trap '' INT TERM HUP  # a second Ctrl-C does not cut the program's end short
  if [ -n "$program_pid" ]; then
    stop_process "$program_pid"
    program_pid=""
  fi
  if [ -n "$camsim_pid" ]; then
    stop_process "$camsim_pid"
    camsim_pid=""
  fi
  rm -f "$log"
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The camera of the newest software level, so the main program offers everything it has.
say "starting the simulated camera: camsim --photometric --level 10 $*"
# In a session of its own, so Ctrl-C in the terminal does not stop it under the program: the program
# gives up control of it as it ends, and only then is the camera stopped.
setsid "$build/bin/camsim" --photometric --level 10 "$@" >"$log" 2>&1 &
camsim_pid=$!
for _ in $(seq 300); do
  grep -q '^camsim: .* on .*: command' "$log" && break
  kill -0 "$camsim_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^camsim: .* on .*: command' "$log"; then
  cat "$log"
  if grep -q 'Address already in use' "$log"; then
    say "the simulated camera did not start: its address is taken, most likely by the camera of another" \
      "run.sh (or a camsim) still running; end that one first (Ctrl-C in its terminal, or close its zelkova)" >&2
  else
    say "the simulated camera did not start" >&2
  fi
  exit 1
fi
ready=$(grep -m1 '^camsim: .* on .*: command' "$log")
echo
echo "Ready."
echo "  camera:        ${ready#camsim: }"
if grep -q 'no FTP receiver' "$log"; then
  echo "  firmware:      the camera has no FTP receiver (port 21 needs root here), so the firmware update"
  echo "                 cannot send it files; see README.md, Run"
fi
echo "  registered:    ${modules[*]##*/} in $registry"
echo "  programs:      $PWD/$build/bin (${built[*]:-none}; README.md, Run, says what to try)"
if [ -n "$program" ]; then
  echo "  opening:       $program (closing it stops the camera; Ctrl-C stops both)"
else
  echo "  stop:          Ctrl-C (the camera's own messages follow)"
fi
echo
# The camera's own messages after its ready line (a warning before it was shown above).
tail -n +1 -f --pid="$camsim_pid" "$log" | grep --line-buffered -v '^camsim: .* on .*: command' &
if [ -n "$program" ]; then
  # Waited for in the background, so Ctrl-C reaches this script at once and ends the program too.
  "$build/bin/$program" &
  program_pid=$!
  wait "$program_pid" || true
  program_pid=""
else
  wait "$camsim_pid" || true
fi
