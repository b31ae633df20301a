#!/usr/bin/env bash
# Builds Tarvex (optimised) and starts the workbench; an optional argument names a chart file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target tarvex
exec build/release/src/tarvex "$@"
