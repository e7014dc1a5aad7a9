#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# the given number of seconds (default 600), JOBS of them at a time, keeping
# each corpus in build-fuzz/corpus/TARGET. Seeds come from the generated
# data set and from fuzz_seeds; a TARGET.dict beside a target's source is
# its dictionary. Prints executions, coverage and findings per target;
# exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
jobs=${JOBS:-$(nproc)}
dir=build-fuzz
targets=(pcx_fuzz raw_images_fuzz driver_fuzz module_fuzz options_fuzz)

CXX=clang++ cmake -S . -B "$dir" -DCW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$jobs" --target "${targets[@]}" fuzz_seeds cw_data >/dev/null

# Seeds: the data set's files for the readers of each, and hand-made ones.
for target in "${targets[@]}"; do mkdir -p "$dir/corpus/$target"; done
cp "$dir"/data/*.pcx "$dir/corpus/pcx_fuzz/"
cp "$dir"/data/*.sci "$dir/corpus/raw_images_fuzz/"
cp "$dir"/data/sb16.dat "$dir/corpus/driver_fuzz/"
cp "$dir"/data/veck.gdm "$dir/corpus/module_fuzz/"
"$dir/tests/fuzz/fuzz_seeds" "$dir/corpus"

# Long enough for every size test: a PCX past 64897 bytes, a strip font of
# 64000, a driver past the kit's 64 KiB; the module seed is 190 KB.
max_len() {
  case $1 in
    module_fuzz) echo 262144 ;;
    options_fuzz) echo 4096 ;;
    *) echo 70000 ;;
  esac
}

run() {
  local target=$1
  local log="$dir/$target.log"
  local findings="$dir/findings/$target"
  local dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  rm -rf "$findings"
  mkdir -p "$findings"
  # The readers' own messages on stderr are dropped (-close_fd_mask=2);
  # a finding is run again below to show its report.
  if "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len="$(max_len "$target")" \
      -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
      "$dir/corpus/$target" >"$log" 2>&1; then
    : >"$findings/.clean"
  else
    for artifact in "$findings"/*; do
      [ -f "$artifact" ] && "$dir/tests/fuzz/$target" "$artifact" >>"$log" 2>&1 || true
    done
  fi
}

running=0
for target in "${targets[@]}"; do
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for target in "${targets[@]}"; do
  log="$dir/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  if [ -f "$dir/findings/$target/.clean" ]; then
    result="no findings"
  else
    result="FOUND A FAULT (see $log and $dir/findings/$target/)"
    status=1
  fi
  echo "$target: $runs executions, $edges coverage edges, $result"
done
exit $status
