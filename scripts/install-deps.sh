#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the video export need,
# when any of them is missing. As root it runs apt-get; otherwise through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg imagemagick xvfb xauth sox clang libclang-rt-14-dev clang-format
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
