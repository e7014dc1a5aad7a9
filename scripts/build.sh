#!/usr/bin/env bash
# Configures and builds the program, the data set, the tests and the benchmarks
# into the folder given (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" -j"${JOBS:-$(nproc)}"
