#!/usr/bin/env bash
# scripts/install_test.sh <build-dir>: installs a built tree into a temporary prefix and uses it
# as a user would, with fresh registry and runtime folders and nothing of the build tree:
# registers the object model from its installed place, builds a small client against the installed
# headers and libraries only, creates the coordinator by class id, unregisters, checks that the
# client is then told the class is not registered, starts every installed program and tool from the
# prefix (each window program offscreen, for a moment) and the installed simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:?usage: scripts/install_test.sh <build-dir>}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-install.XXXXXX")
camsim_pid=""
cleanup() {
  [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
libdir=$prefix/lib
[ -d "$libdir" ] || libdir=$(dirname "$(find "$prefix" -name libplatform_com.so -print -quit)")
server=$libdir/norvale/libtamsyn.so
for f in "$prefix/bin/nvregsvr" "$prefix/bin/camsim" "$server" "$libdir/norvale/libzktalreghelper.so" \
         "$prefix/include/norvale/tamsyn/IDvCoordinator.h"; do
  [ -e "$f" ] || fail "$f was not installed"
done
# Nothing installed may look into the build tree for its libraries.
for f in "$prefix"/bin/* "$libdir"/*.so "$libdir"/norvale/*.so; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then fail "$f has a run path into $build"; fi
done

export NORVALE_REGISTRY_DIR=$work/registry NORVALE_RUNTIME_DIR=$work/runtime
unset XDG_CONFIG_HOME XDG_RUNTIME_DIR LD_LIBRARY_PATH

# Registration from the installed place, told in one line per module.
out=$("$prefix/bin/nvregsvr" "$server" "$libdir/norvale/libzktalreghelper.so")
echo "$out"
[ "$(grep -c '^nvregsvr: registered ' <<<"$out")" = 2 ] || fail "nvregsvr did not tell one line per module"
grep -qF "registered $server in the registry in $NORVALE_REGISTRY_DIR" <<<"$out" || fail "nvregsvr did not say where"
grep -rqF "$server" "$NORVALE_REGISTRY_DIR" || fail "the registry does not name the installed server"
if grep -rqF "$build" "$NORVALE_REGISTRY_DIR"; then fail "the registry names the build tree"; fi
[ -z "$("$prefix/bin/nvregsvr" -q "$server")" ] || fail "nvregsvr -q printed something"

# Every installed header compiles on its own: nothing it includes was left behind.
(cd "$prefix/include/norvale" && find . -name '*.h' | sed 's|^\./||' |
  xargs -P "$(nproc)" -I{} sh -c 'echo "#include \"{}\"" | c++ -std=c++20 -fsyntax-only -I. -x c++ - || { echo "in {}"; exit 255; }') ||
  fail "an installed header does not compile on its own"

# A client built from the installed headers and libraries alone.
c++ -std=c++20 -I"$prefix/include/norvale" "$root/scripts/install_check.cpp" -o "$work/install_check" \
  -L"$libdir" -lplatform_com -lplatform_registry -lplatform_win -Wl,-rpath,"$libdir"
if ldd "$work/install_check" | grep -qF "$build"; then fail "the client loads libraries of the build tree"; fi
"$work/install_check" || fail "the client could not create the coordinator"

out=$("$prefix/bin/nvregsvr" -u "$server")
echo "$out"
grep -qF "removed $server from the registry in $NORVALE_REGISTRY_DIR" <<<"$out" || fail "nvregsvr -u did not say so"
out=$("$work/install_check" absent) || fail "the client did not fail as an unregistered class: $out"
echo "$out"
grep -q "is not registered (0x80040154).*nvregsvr" <<<"$out" || fail "no message on how to register"

# Every installed program and library finds the libraries it links where the install put them
# (its run path), with no LD_LIBRARY_PATH: the loader is asked, then each program is started.
for f in "$prefix"/bin/* "$libdir"/*.so "$libdir"/norvale/*.so; do
  missing=$(ldd "$f" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$f does not find its libraries from the prefix: $missing"
done
# The control libraries are loaded by path as the servers are: registering them loads each one.
"$prefix/bin/nvregsvr" -q "$libdir"/norvale/*.so || fail "an installed server or control library does not load"
# Window programs start on the offscreen platform, in a network of their own when the system allows
# one (they look for cameras as they start): one still running after a few seconds has started.
export QT_QPA_PLATFORM=offscreen
isolate=()
if unshare -rn true 2>/dev/null; then isolate=(unshare -rn); fi
for p in zelkova cv_qview cv_debugwnd cv_flasher corvanenormalization zkpasswd nvregsvr camsim; do
  [ -x "$prefix/bin/$p" ] || fail "$prefix/bin/$p was not installed"
  "$prefix/bin/$p" --version >"$work/$p.version" 2>&1 || { cat "$work/$p.version"; fail "$p --version failed"; }
  grep -q "^$p [0-9]" "$work/$p.version" || { cat "$work/$p.version"; fail "$p --version did not tell its version"; }
done
# All at once, so the check costs the few seconds once.
windows=(zelkova cv_qview cv_debugwnd cv_flasher corvanenormalization)
pids=()
for p in "${windows[@]}"; do
  (cd "$work" && exec timeout 5 "${isolate[@]}" "$prefix/bin/$p") >"$work/$p.start" 2>&1 &
  pids+=($!)
done
for i in "${!windows[@]}"; do
  p=${windows[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  [ "$status" = 124 ] || { cat "$work/$p.start"; fail "$p ended as it started (status $status)"; }
done
echo "install_test: every installed program starts from $prefix"

# The installed simulator: its version, then a camera that reaches its ready line.
"$prefix/bin/camsim" --version | grep -q '^camsim [0-9]' || fail "camsim --version"
"$prefix/bin/camsim" --address 127.0.0.1 --no-udp --command-port 0 --report-port 0 --image-port 0 \
  >"$work/camsim.out" 2>&1 &
camsim_pid=$!
for _ in $(seq 300); do
  grep -q "on 127.0.0.1: command" "$work/camsim.out" && break
  kill -0 "$camsim_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "on 127.0.0.1: command" "$work/camsim.out" || { cat "$work/camsim.out"; fail "camsim did not start"; }
kill "$camsim_pid"
wait "$camsim_pid" || fail "camsim did not stop cleanly"
camsim_pid=""
echo "install_test: installed suite works from $prefix"
