#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orvex Signal Bench.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${ORVEX_BUILD_DIR:-$here/build}"
cd "$build/bin"
exec ./OrvexStudio "$@"
