#!/usr/bin/env bash
# --record against ffmpeg alone on the same input. For each format the
# program first records the whole run through a stand-in ffmpeg that keeps
# each call's arguments and standard input (the frames and the sound it
# sent). Then, PAIRS times in turn:
#   A: copper-walruses --headless --keys enter,enter,enter,enter --record run.EXT
#   B: ffmpeg alone: the program's own two encoder calls, reading those
#      frames and that sound from the files kept (both at once, as the
#      program runs them), then its own join call.
# It prints the median wall time, processor time and peak memory (the
# largest process) of each, and the median of the pairs' ratios A/B.
#
#   bash bench/record_vs_ffmpeg.sh [BUILD] [FORMAT...]
# BUILD is the build folder (default build), FORMAT one of mp4 mov mkv webm
# (default all four); PAIRS sets the number of pairs (default 5), and
# CW_BENCH_PROGRAM another build's program to measure. The files kept go
# under TMPDIR (the lossy formats' frames are 4 GB); keep it on a disk with
# room, or in memory, so that ffmpeg alone reads them at the page cache's
# speed. Peak memory needs GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(mp4 mov mkv webm)
pairs=${PAIRS:-5}
name=record_vs_ffmpeg.sh
# shellcheck source=bench/record_setup.sh
source bench/record_setup.sh
mkdir -p "$scratch/bin" "$scratch/keep" "$scratch/out" "$scratch/tmp"

# The stand-in: the encoders' calls name their scratch files video.* and
# sound.*; the join is the call that names neither.
cat >"$scratch/bin/ffmpeg" <<EOF
#!/usr/bin/env bash
for last; do :; done
case \$last in
  */video.*) name=video ;;
  */sound.*) name=sound ;;
  -encoders) exec "$ffmpeg" "\$@" ;;
  *) name=join ;;
esac
printf '%s\0' "\$@" >"$scratch/keep/\$name.args"
[ \$name = join ] && exec "$ffmpeg" "\$@"
tee "$scratch/keep/\$name.in" | "$ffmpeg" "\$@"
EOF

# ffmpeg alone: the calls kept, with their input from the files kept and
# their output into a folder of its own.
cat >"$scratch/alone" <<EOF
#!/usr/bin/env bash
set -e
keep=$scratch/keep
out=$scratch/alone-out
rm -rf "\$out"
mkdir -p "\$out"
call() {
  local -n arguments=\$2
  arguments=()
  while IFS= read -r -d '' a; do
    case \$a in
      pipe:0) a=file:\$keep/\$1.in ;;
      file:*/video.* | file:*/sound.*) a=file:\$out/\${a##*/} ;;
      file:*) [ \$1 = join ] && a=file:\$out/run ;;
    esac
    arguments+=("\$a")
  done <"\$keep/\$1.args"
}
call video video_call
call sound sound_call
call join join_call
"$ffmpeg" "\${video_call[@]}" &
video=\$!
"$ffmpeg" "\${sound_call[@]}" &
sound=\$!
wait \$video
wait \$sound
exec "$ffmpeg" "\${join_call[@]}"
EOF
chmod +x "$scratch/bin/ffmpeg" "$scratch/alone"

# Runs a command with its output thrown away; appends "wall user sys peak_kib"
# to the file given first. False when the command failed.
measure() {
  local into=$1
  shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$@" >/dev/null 2>&1 || return 1
    cat "$scratch/time" >>"$into"
  else
    local TIMEFORMAT='%R %U %S'
    { time "$@" >/dev/null 2>&1; } 2>"$scratch/time" || return 1
    echo "$(cat "$scratch/time") 0" >>"$into"
  fi
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { awk -v c="$2" '{ print $c }' "$1"; }
cpu_of() { awk '{ print $2 + $3 }' "$1"; }

for format in "${formats[@]}"; do
  rm -f "$scratch"/keep/* "$scratch"/out/* "$scratch"/program.times "$scratch"/alone.times
  keys=enter,enter,enter,enter
  run=(--headless --data "$data" --keys "$keys" --record "$scratch/out/run.$format")
  if ! PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" "$program" "${run[@]}" >/dev/null 2>&1 ||
    [ ! -s "$scratch/keep/video.in" ] || [ ! -s "$scratch/keep/join.args" ]; then
    echo ".$format: the program did not record through the stand-in ffmpeg" >&2
    exit 1
  fi
  load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo "?")
  for ((i = 0; i < pairs; ++i)); do
    TMPDIR="$scratch/tmp" measure "$scratch/program.times" "$program" "${run[@]}" ||
      { echo ".$format: the program failed" >&2 && exit 1; }
    measure "$scratch/alone.times" "$scratch/alone" ||
      { echo ".$format: ffmpeg alone failed" >&2 && exit 1; }
  done
  paste -d' ' "$scratch/program.times" "$scratch/alone.times" >"$scratch/pairs"
  wall_ratio=$(awk '{ print $1 / $5 }' "$scratch/pairs" | median)
  cpu_ratio=$(awk '{ print ($2 + $3) / ($6 + $7) }' "$scratch/pairs" | median)
  echo ".$format: $pairs pairs, frames sent $(($(stat -c %s "$scratch/keep/video.in") / 1000000)) MB," \
    "load $load at the start"
  for side in program alone; do
    printf '  %-13s wall %6.2f s  cpu %6.2f s  peak %4d MiB\n' \
      "$([ $side = program ] && echo "--record" || echo "ffmpeg alone")" \
      "$(column_of "$scratch/$side.times" 1 | median)" "$(cpu_of "$scratch/$side.times" | median)" \
      "$(($(column_of "$scratch/$side.times" 4 | median | cut -d. -f1) / 1024))"
  done
  printf '  ratio         wall %6.3f    cpu %6.3f   (medians of the pairs)\n' "$wall_ratio" "$cpu_ratio"
done
