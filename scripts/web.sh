#!/usr/bin/env bash
# Installs what is missing, builds the web page into build-web/ (libopenmpt
# built for wasm from Debian's source package, cached there under its
# version), and serves it on http://127.0.0.1:8000/ (PORT to change it).
# With --build-only it stops after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
serve=1
[ "${1:-}" = "--build-only" ] && serve=0
jobs=${JOBS:-$(nproc)}
port=${PORT:-8000}
bash scripts/install-deps.sh

# Emscripten's tools and generated code under the node at hand: Debian's
# modules (acorn) wherever node comes from, and no built-in fetch, which
# Emscripten 3.1's code would take for the browser's.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"

# libopenmpt for wasm, the same version as the native build's.
version=$(dpkg-query -W -f='${source:Version}' libopenmpt-dev)
openmpt="$root/build-web/libopenmpt-$version"
if [ ! -f "$openmpt/install/lib/libopenmpt.a" ]; then
  echo "Building libopenmpt $version for wasm into $openmpt"
  rm -rf "$openmpt"
  mkdir -p "$openmpt"
  (cd "$openmpt" && apt-get source -qq "libopenmpt=$version" >source.log 2>&1) || {
    cat "$openmpt/source.log" >&2
    exit 1
  }
  src=$(find "$openmpt" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -1)
  without=()
  for feature in zlib mpg123 ogg vorbis vorbisfile pulseaudio portaudio portaudiocpp sdl2 \
      sndfile flac; do
    without+=("--without-$feature")
  done
  (
    cd "$src"
    emconfigure ./configure --prefix="$openmpt/install" --disable-shared --enable-static \
      --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
      "${without[@]}" CFLAGS="-O2 -fexceptions" CXXFLAGS="-O2 -fexceptions"
    emmake make -j"$jobs"
    emmake make install
  ) >"$openmpt/build.log" 2>&1 || {
    tail -40 "$openmpt/build.log" >&2
    echo "libopenmpt for wasm did not build: see $openmpt/build.log" >&2
    exit 1
  }
fi

# The data generator runs under node as it is (emcmake would add a flag
# that newer nodes refuse).
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DCW_WEB_OPENMPT="$openmpt/install" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" >/dev/null
cmake --build build-web -j"$jobs"
[ $serve -eq 1 ] || exit 0

echo "The page: http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
