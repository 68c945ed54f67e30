#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup-deps.sh"
bash "$here/scripts/build.sh"
build="${VEXA_BUILD_DIR:-$here/build}"
exec "$build/src/shell/vexalauncher" "$@"
