#!/usr/bin/env bash
# Installs what is missing, builds the program and its data set, and plays
# the intro in a window; extra arguments go to the program. Without a
# display it renders the intro to a video in the current folder instead,
# each set-up prompt shown for a second so that it can be read.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
TARGETS="copper-walruses cw_data" bash scripts/build.sh build

cd "$here"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  video="$here/copper-walruses.mp4"
  echo "No display here: rendering the intro to $video instead."
  exec "$root/build/copper-walruses" --headless --data "$root/build/data" \
    --keys enter,enter,enter,enter --key-delay 1000 --record "$video" "$@"
fi
exec "$root/build/copper-walruses" --data "$root/build/data" "$@"
