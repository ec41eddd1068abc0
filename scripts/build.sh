#!/usr/bin/env bash
# Configures and builds the whole tree into ${ORVEX_BUILD_DIR:-build}.
# Extra arguments go to cmake's configure step (e.g. -DORVEX_SANITIZE=thread).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVEX_BUILD_DIR:-$here/build}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" "${generator[@]}" "$@"
elif [ $# -gt 0 ]; then
  cmake -S "$here" -B "$build" "$@"
fi
cmake --build "$build" --parallel "${ORVEX_JOBS:-$(nproc)}"
