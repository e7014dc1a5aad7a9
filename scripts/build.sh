#!/usr/bin/env bash
# Configures and builds into the folder given (default: build): everything,
# or only the targets named in TARGETS (e.g. TARGETS="copper-walruses
# cw_data"). JOBS jobs at once (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
targets=()
for target in ${TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j"${JOBS:-$(nproc)}" "${targets[@]}"
