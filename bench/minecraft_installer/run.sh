#!/usr/bin/env bash
# Vanilla installation benchmark. Usage: run.sh <build dir> [benchmark arguments]
set -euo pipefail
build="$1"
shift
"$build/bench/minecraft_installer/bench_install" "$@"
