#!/usr/bin/env bash
# Builds Tarvex (optimised) and starts the workbench; an optional argument names a chart file.
# The program starts in the caller's folder, so that a relative chart path means what it says.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target tarvex
exec "$root/build/release/src/tarvex" "$@"
