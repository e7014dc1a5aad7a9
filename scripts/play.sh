#!/usr/bin/env bash
# Installs what is missing, builds, and plays the intro in a window. Without a
# display it renders the intro to a video in the current folder instead.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
bash scripts/build.sh build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  video="$here/copper-walruses.mp4"
  echo "No display here: rendering the intro to $video instead."
  cd "$here"
  "$root/build/copper-walruses" --headless --data "$root/build/data" \
    --keys enter,enter,enter,enter --record "$video" "$@"
  exit
fi
cd "$here"
exec "$root/build/copper-walruses" --data "$root/build/data" "$@"
