#!/usr/bin/env bash
# scripts/release_archive.sh [<archive.tar.gz>]: the release archive of the committed tree (HEAD),
# with the VERSION file that gives a build from it its build number: "<major>.<minor>.<patch>.<build>",
# the project's version and the commit count of the history. A tree without git history has no
# other source for it (see norvale_version_records in cmake/norvale.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(norvale VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release_archive: no project version in CMakeLists.txt" >&2; exit 1; }
build=$(git rev-list --count HEAD)
name=norvale-$version.$build
out=${1:-$PWD/$name.tar.gz}
work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "$version.$build" >"$work/VERSION"
git archive --format=tar.gz --prefix="$name/" --add-file="$work/VERSION" -o "$out" HEAD
echo "$out"
