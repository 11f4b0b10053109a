#!/usr/bin/env bash
# platform/version/tests/release_archive_test.sh <source tree>: the release archive of the committed
# tree (scripts/release_archive.sh), unpacked where it has no git history, builds with the build
# number of the VERSION file it carries; without that file a shipped build's configure stops and
# says why, and a number given with -DNORVALE_BUILD_NUMBER is taken. Exit 77 (skipped) when the
# source is no git checkout, so there is no archive to make.
set -euo pipefail
src=$(cd "${1:?usage: release_archive_test.sh <source tree>}" && pwd)
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "$src is no git checkout: nothing to archive"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-archive-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "release_archive_test: $*" >&2
  exit 1
}
configure() {  # <build folder> [cmake options...]: a shipped build of the unpacked tree, its output in <build>.log
  local build=$1
  shift
  cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$build.log" 2>&1
}

"$src/scripts/release_archive.sh" "$work/release.tar.gz" >/dev/null
tar -xzf "$work/release.tar.gz" -C "$work"
tree=$(echo "$work"/norvale-*)
[ -d "$tree" ] || fail "the archive holds no norvale-<version> folder"
[ -f "$tree/VERSION" ] || fail "the archive carries no VERSION file"
version=$(cat "$tree/VERSION")
[ "${version##*.}" = "$(git -C "$src" rev-list --count HEAD)" ] || fail "VERSION holds $version, not the commit count"

# The version record every program and library carries, read from the built library of versions.
configure "$work/build" || { cat "$work/build.log"; fail "the archive with its VERSION file does not configure"; }
cmake --build "$work/build" --target platform_version >"$work/build.out" 2>&1 || { cat "$work/build.out"; fail "no build"; }
read -r -a words < <(objcopy -O binary --only-section=.norvale_version "$work/build/bin/libplatform_version.so" \
  /dev/stdout | od -An -tu4 -v -w64)
[ "${#words[@]}" -ge 4 ] || fail "the built library has no version record"
ms=${words[2]} ls=${words[3]}
carried="$((ms >> 16)).$((ms & 65535)).$((ls >> 16)).$((ls & 65535))"
[ "$carried" = "$version" ] || fail "the build carries version $carried, not $version"

# Without the file the number is unknown: a shipped build does not configure, and says why.
rm "$tree/VERSION"
if configure "$work/bare"; then fail "a shipped build configured without a build number"; fi
grep -q "the build number of this tree is unknown" "$work/bare.log" || { cat "$work/bare.log"; fail "no reason given"; }
configure "$work/given" -DNORVALE_BUILD_NUMBER=42 || { cat "$work/given.log"; fail "a given build number is refused"; }
grep -q "Build number 42 (from NORVALE_BUILD_NUMBER)" "$work/given.log" || fail "the given build number is not taken"
echo "release archive $version: build number carried; none known stops the configure"
