#!/usr/bin/env bash
# Installs what building and playing needs (scripts/install-deps.sh play),
# builds the program and its data set without the tests, and plays
# the intro in a window; extra arguments go to the program. Without a
# display it renders the intro to a video instead (copper-walruses.mp4 in
# the current folder, or the file of a --record among the arguments), each
# set-up prompt shown for a second so that it can be read.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh play
TARGETS="copper-walruses cw_data" bash scripts/build.sh build -DBUILD_TESTING=OFF

cd "$here"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  video="$here/copper-walruses.mp4"
  record=(--record "$video")
  # A --record among the arguments names the video instead. With --help or
  # --version nothing is rendered, nor with a --record that lacks its file,
  # which the program refuses in its own words. The options that take a
  # value are stepped over with it, as the program reads them.
  args=("$@")
  for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      --help | -h | --version) exec "$root/build/copper-walruses" "$@" ;;
      --record)
        if [ $((i + 1)) -ge ${#args[@]} ] || [[ ${args[i + 1]} == --* ]]; then
          exec "$root/build/copper-walruses" "$@"
        fi
        video=${args[i + 1]}
        record=()
        i=$((i + 1))
        ;;
      -C | --data | --keys | --key-delay | --dump | --wav | --scale) i=$((i + 1)) ;;
    esac
  done
  echo "No display here: rendering the intro to $video instead."
  exec "$root/build/copper-walruses" --headless --data "$root/build/data" \
    --keys enter,enter,enter,enter --key-delay 1000 "${record[@]}" "$@"
fi
exec "$root/build/copper-walruses" --data "$root/build/data" "$@"
