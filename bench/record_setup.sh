# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the recording benchmarks, with $build the build folder and
# $name the script's name: the program and data set to measure, the ffmpeg
# on PATH, and a scratch folder under TMPDIR that goes with the script.
program=${CW_BENCH_PROGRAM:-$PWD/$build/copper-walruses}
data=$PWD/$build/data
ffmpeg=$(command -v ffmpeg) || {
  echo "$name: needs ffmpeg on PATH" >&2
  exit 69
}
if [ ! -x "$program" ] || [ ! -d "$data" ]; then
  echo "$name: no program or data in $build (build it first)" >&2
  exit 66
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cw-${name%.sh}-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
