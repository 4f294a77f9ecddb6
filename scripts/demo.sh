#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demo softphone on its defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_BUILD_TESTS=OFF -DTOVRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tovrin-demo
exec "$BUILD_DIR/examples/demo/tovrin-demo" "$@"
