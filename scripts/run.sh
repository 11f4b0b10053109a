#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the programs, the modules they load and the
# simulator; no tests), registers the modules, starts a simulated camera and opens the main
# program on it (until it exists, the newest program; with none, the camera runs until Ctrl-C).
# Arguments go to the simulator: scripts/run.sh -v logs what reaches the camera.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build
# In-process servers and control libraries: built and registered when the tree has them.
servers=(tamsyn zktalreghelper zelkit tamsynui zkmsgwnd)
# Programs for people: the main program first, then the small tools.
programs=(zelkova cv_qview cv_debugwnd cv_flasher corvanenormalization)
program_dirs=(programs/zelkova programs/qview programs/debugwnd programs/flasher programs/normalize)

# Configure (and list the targets the tree has).
known=$(scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -- help |
  sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p')
has() { grep -qx "$1" <<<"$known"; }
targets=(camsim nvregsvr)
for t in "${servers[@]}"; do has "$t" && targets+=("$t"); done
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
[ -n "$program" ] && targets+=("$program")

# What building costs: about ten seconds of one core per step when nothing is cached.
steps=$(ninja -C "$build" -n "${targets[@]}" | grep -c '^\[' || true)
cores=$(nproc)
if [ "$steps" -gt 0 ]; then
  minutes=$(((steps * 10 + cores * 60 - 1) / (cores * 60)))
  echo "run.sh: building ${targets[*]}: $steps steps, about $minutes min on $cores cores" \
    "(a first build; much less once ccache has seen the sources)."
fi
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -- "${targets[@]}"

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
stop_camera() {
  if [ -n "$camsim_pid" ]; then
    kill -TERM "$camsim_pid" 2>/dev/null || true
    wait "$camsim_pid" 2>/dev/null || true
    camsim_pid=""
  fi
  rm -f "$log"
}
trap stop_camera EXIT
trap 'exit 130' INT TERM
"$build/bin/camsim" "$@" >"$log" 2>&1 &
camsim_pid=$!
for _ in $(seq 300); do
  grep -q '^camsim: .* on .*: command' "$log" && break
  kill -0 "$camsim_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^camsim: .* on .*: command' "$log"; then
  cat "$log"
  echo "run.sh: the simulated camera did not start" >&2
  exit 1
fi
ready=$(grep -m1 '^camsim: .* on .*: command' "$log")
echo
echo "Ready."
echo "  camera:        ${ready#camsim: }"
echo "  registered:    ${modules[*]##*/} in $registry"
echo "  programs:      $PWD/$build/bin"
if [ -n "$program" ]; then
  echo "  opening:       $program (closing it stops the camera)"
else
  echo "  stop:          Ctrl-C (the camera's own messages follow)"
fi
echo
tail -n +2 -f --pid="$camsim_pid" "$log" &
if [ -n "$program" ]; then
  "$build/bin/$program" || true
else
  wait "$camsim_pid" || true
fi
