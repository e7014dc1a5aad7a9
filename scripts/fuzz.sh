#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# the given number of seconds (default 600), keeping its corpus in
# build-fuzz/corpus/TARGET. Prints executions, coverage and findings per
# target; exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
jobs=${JOBS:-$(nproc)}
dir=build-fuzz

CXX=clang++ cmake -S . -B "$dir" -DCW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$jobs" --target pcx_fuzz pcx_seeds cw_data >/dev/null

# Seeds: the generated data set, and small hand-made files.
mkdir -p "$dir/corpus/pcx_fuzz"
cp "$dir"/data/*.pcx "$dir/corpus/pcx_fuzz/"
"$dir/tests/fuzz/pcx_seeds" "$dir/corpus/pcx_fuzz"

status=0
for target in pcx_fuzz; do
  corpus="$dir/corpus/$target"
  log="$dir/$target.log"
  mkdir -p "$dir/findings/$target"
  if "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len=70000 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$target/" "$corpus" >"$log" 2>&1; then
    result="no findings"
  else
    result="FOUND A FAULT (see $log and $dir/findings/$target/)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  echo "$target: $runs executions, $edges coverage edges, $result"
done
exit $status
