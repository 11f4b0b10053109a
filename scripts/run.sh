#!/usr/bin/env bash
# Installs what is missing, builds, and starts a simulated camera on 127.0.0.2 (until Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_BENCH=OFF
# Register the object model so programs can create its objects.
build/bin/nvregsvr build/bin/libtamsyn.so
echo "Starting a simulated camera on 127.0.0.2 (Ctrl-C stops it)."
exec build/bin/camsim --address 127.0.0.2 "$@"
