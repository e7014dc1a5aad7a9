#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the video export and the
# web page need, when any of them is missing, and the deb-src entry from
# which the web page's libopenmpt is built. As root it runs apt-get;
# otherwise through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg imagemagick xvfb xauth sox clang libclang-rt-14-dev clang-format
  emscripten dpkg-dev chromium python3
  lintian desktop-file-utils appstream zip
)
# The browser tests' other engines: Firefox ESR (driven over WebDriver BiDi),
# WebKitGTK's WebDriver and its MiniBrowser (on a virtual display), and the
# sound device they play to (a PulseAudio server with a null sink, which
# WebKit reaches through GStreamer's PulseAudio sink).
browser_test_packages=(
  firefox-esr webkit2gtk-driver pulseaudio gstreamer1.0-pulseaudio
)
packages+=("${browser_test_packages[@]}")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# The browser tests' driver comes from npm; any node with its npm will do.
command -v npm >/dev/null || missing+=(npm)
have_sources=1
apt-cache showsrc libopenmpt 2>/dev/null | grep -q '^Package:' || have_sources=0
[ ${#missing[@]} -eq 0 ] && [ $have_sources -eq 1 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
if [ $have_sources -eq 0 ]; then
  # The source packages of the archive the binary ones come from.
  echo "Adding deb-src entries beside the deb ones"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee /etc/apt/sources.list.d/copper-walruses-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed 's/^deb /deb-src /' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/copper-walruses-src.list >/dev/null
  fi
fi
"${sudo[@]}" apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
