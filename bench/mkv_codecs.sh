#!/usr/bin/env bash
# The lossless video's candidate codecs on the whole run's frames. The
# program records the run as .mkv once through a stand-in ffmpeg that keeps
# the frames it sends (a picture a retrace it changes, by palette index);
# then each candidate encodes those frames into Matroska, timed as a whole
# process, and is decoded once: its frames in RGB against the frames sent
# (framemd5). It prints the wall and processor time, the peak memory and
# the video's size of each, and whether every frame is exact.
#
#   bash bench/mkv_codecs.sh [BUILD]
# BUILD is the build folder (default build); CW_BENCH_PROGRAM another
# build's program. The frames kept (2.6 GB) go under TMPDIR. Peak memory
# needs GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
name=mkv_codecs.sh
# shellcheck source=bench/record_setup.sh
source bench/record_setup.sh
mkdir -p "$scratch/bin" "$scratch/tmp"

# The stand-in keeps the video encoder's standard input.
cat >"$scratch/bin/ffmpeg" <<EOF
#!/usr/bin/env bash
for last; do :; done
case \$last in
  */video.*) tee "$scratch/frames.mkv" | exec "$ffmpeg" "\$@" ;;
  *) exec "$ffmpeg" "\$@" ;;
esac
EOF
chmod +x "$scratch/bin/ffmpeg"
PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" "$program" --headless --data "$data" \
  --keys enter,enter,enter,enter --record "$scratch/run.mkv" >/dev/null
[ -s "$scratch/frames.mkv" ] || {
  echo "mkv_codecs.sh: the program did not record through the stand-in ffmpeg" >&2
  exit 1
}

# A decoded video's frames in RGB, in order.
frames_md5() {
  "$ffmpeg" -v error -i "$1" -map 0:v:0 -fps_mode passthrough -pix_fmt rgb24 -f framemd5 - |
    grep -v '^#' | awk -F, '{ print $6 }'
}
frames_md5 "$scratch/frames.mkv" >"$scratch/source.md5"
echo "$(wc -l <"$scratch/source.md5") frames, $(($(stat -c %s "$scratch/frames.mkv") / 1000000)) MB sent"

candidates=(
  "PNG by palette index|-c:v png -pred up"
  "FFV1 RGB, 24 slices|-c:v ffv1 -level 3 -slices 24 -pix_fmt bgr0"
  "FFV1 RGB, 4 slices|-c:v ffv1 -level 3 -slices 4 -pix_fmt bgr0"
  "x264 RGB qp 0|-c:v libx264rgb -qp 0 -preset ultrafast -x264-params cabac=1 -pix_fmt bgr0"
)
for candidate in "${candidates[@]}"; do
  name=${candidate%%|*}
  read -r -a settings <<<"${candidate#*|}"
  video=$scratch/candidate.mkv
  rm -f "$video"
  if ! /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$ffmpeg" -nostdin -v error -y \
    -i "file:$scratch/frames.mkv" "${settings[@]}" -fps_mode passthrough \
    -enc_time_base 500/35043 -f matroska "file:$video" 2>/dev/null; then
    printf '  %-22s not in this ffmpeg\n' "$name"
    continue
  fi
  read -r wall user sys peak <"$scratch/time"
  exact=$(frames_md5 "$video" | cmp -s - "$scratch/source.md5" && echo "every frame exact" ||
    echo "NOT EXACT")
  printf '  %-22s wall %6.2f s  cpu %6.2f s  peak %4d MiB  %6.1f MB  %s\n' "$name" "$wall" \
    "$(echo "$user $sys" | awk '{ print $1 + $2 }')" $((peak / 1024)) \
    "$(stat -c %s "$video" | awk '{ print $1 / 1e6 }')" "$exact"
done
