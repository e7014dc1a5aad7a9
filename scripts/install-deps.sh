#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, when any of them is missing:
#   bash scripts/install-deps.sh play|web|package|test ...
# play: building and playing the program (and ffmpeg, for the video made
# where there is no display); web: play's and the page's toolchain, and the
# deb-src entry from which the page's libopenmpt is built; package: play's
# and the Debian package's tools; test: all of them and the tests' own.
# It says in one line what it will install before it does. As root it runs
# apt-get; otherwise through sudo. With --list first it prints the purposes'
# packages, installed or not, and installs nothing.
set -euo pipefail
list_only=0
[ "${1:-}" = "--list" ] && { list_only=1; shift; }

play_packages=(
  cmake g++ make pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev
  ffmpeg
)
# The page: Emscripten (with its node), dpkg-source for libopenmpt's source
# package, and python3 for the server.
web_packages=(emscripten dpkg-dev python3)
package_packages=(dpkg-dev lintian desktop-file-utils appstream zip)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  imagemagick xvfb xauth x11-utils sox clang libclang-rt-14-dev clang-format
  chromium
)
# The browser tests' other engines: Firefox ESR (driven over WebDriver BiDi),
# WebKitGTK's WebDriver and its MiniBrowser (on a virtual display), and the
# sound device they play to (a PulseAudio server with a null sink, which
# WebKit reaches through GStreamer's PulseAudio sink).
browser_test_packages=(
  firefox-esr webkit2gtk-driver pulseaudio gstreamer1.0-pulseaudio
)

# The source list the page's libopenmpt comes from, written by this script
# alone; the README says how to remove it.
sources_file=/etc/apt/sources.list.d/copper-walruses-src.sources
[ -f /etc/apt/sources.list.d/debian.sources ] || sources_file=/etc/apt/sources.list.d/copper-walruses-src.list

[ $# -gt 0 ] || set -- test
packages=()
wants_sources=0
wants_npm=0
for purpose in "$@"; do
  case $purpose in
    play) packages+=("${play_packages[@]}") ;;
    web)
      packages+=("${play_packages[@]}" "${web_packages[@]}")
      wants_sources=1
      ;;
    package) packages+=("${play_packages[@]}" "${package_packages[@]}") ;;
    test)
      packages+=("${play_packages[@]}" "${web_packages[@]}" "${package_packages[@]}"
        "${test_packages[@]}" "${browser_test_packages[@]}")
      wants_sources=1
      # The browser tests' driver comes from npm; any node with its npm will do.
      wants_npm=1
      ;;
    *)
      echo "install-deps.sh: unknown purpose $purpose (play, web, package or test)" >&2
      exit 64
      ;;
  esac
done

wanted=$(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
if [ $list_only -eq 1 ]; then
  echo $wanted
  exit 0
fi
missing=()
for package in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ $wants_npm -eq 0 ] || command -v npm >/dev/null || missing+=(npm)
add_sources=0
if [ $wants_sources -eq 1 ] && ! apt-cache showsrc libopenmpt 2>/dev/null | grep -q '^Package:'; then
  add_sources=1
fi
[ ${#missing[@]} -eq 0 ] && [ $add_sources -eq 0 ] && exit 0

line="copper-walruses needs for $*:"
[ ${#missing[@]} -eq 0 ] || line+=" installing ${missing[*]}"
[ $add_sources -eq 0 ] || line+="${missing[*]:+;} adding the deb-src entry $sources_file"
echo "$line"

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
if [ $add_sources -eq 1 ]; then
  # The source packages of the archive the binary ones come from.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee "$sources_file" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed 's/^deb /deb-src /' |
      "${sudo[@]}" tee "$sources_file" >/dev/null
  fi
fi
"${sudo[@]}" apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
