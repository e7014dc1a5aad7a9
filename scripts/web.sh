#!/usr/bin/env bash
# Installs what is missing, builds the web page into build-web/ (libopenmpt
# built for wasm from Debian's source package, cached there under its
# version), and serves it on http://127.0.0.1:8000/, precompressed
# (scripts/serve_site.py). PORT chooses another port (1 to 65535); HOST is
# an IPv4 or IPv6 address: HOST=0.0.0.0 (or :: for IPv6 too) offers the
# page to the other devices on this machine's networks (a phone on the same
# network), and the addresses to open there are printed. SITE_URL,
# where the page will be served (https://.../), makes the preview picture's
# address in the page whole, for link previews. With --build-only it stops
# after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
serve=1
[ "${1:-}" = "--build-only" ] && serve=0
jobs=${JOBS:-$(nproc)}
port=${PORT:-8000}
host=${HOST:-127.0.0.1}
# A port that is taken is said before the build, not after it.
if [ $serve -eq 1 ] && command -v python3 >/dev/null; then
  python3 scripts/serve_site.py --check build-web/site "$host" "$port"
fi
bash scripts/install-deps.sh web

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

# The module player as the page links it. The kit reads GDM modules only
# (and refuses any other type), so the format table keeps the GDM reader
# and no container unpacking: the forty-odd other readers stay out of the
# page. That one file is compiled again and replaces its object in a copy
# of the library.
src=$(find "$openmpt/" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -1)
gdm_only="$root/build-web/openmpt-gdm-only-$version"
if [ ! -f "$gdm_only/lib/libopenmpt.a" ] || [ "$gdm_only/lib/libopenmpt.a" -ot scripts/web.sh ]; then
  echo "Linking the page with a GDM-only libopenmpt: $gdm_only"
  rm -rf "$gdm_only"
  mkdir -p "$gdm_only/lib" "$gdm_only/obj"
  cp -r "$openmpt/install/include" "$gdm_only/include"
  awk '/^static constexpr FileFormatLoader ModuleFormatLoaders\[\] =/ { table = 1 }
       table && /MPT_DECLARE_FORMAT\(/ && !/MPT_DECLARE_FORMAT\(GDM\)/ { next }
       table && /^};/ { table = 0 }
       /Unpack(XPK|PP20|MMCMP|UMX)\(containerItems/ { next }
       /MPT_DO_PROBE\(result, ProbeFileHeader(MMCMP|PP20|XPK|UMX)\(/ { next }
       { print }' "$src/soundlib/Sndfile.cpp" >"$gdm_only/obj/Sndfile.cpp"
  grep -q 'MPT_DECLARE_FORMAT(GDM)' "$gdm_only/obj/Sndfile.cpp" &&
    ! grep -q 'MPT_DECLARE_FORMAT(XM)\|UnpackXPK(containerItems' "$gdm_only/obj/Sndfile.cpp" || {
    echo "libopenmpt's Sndfile.cpp is not as expected: its format table was not found" >&2
    exit 1
  }
  (
    cd "$gdm_only/obj"
    em++ -std=c++17 -DLIBOPENMPT_BUILD -DMPT_PACKAGE=true -I"$src" -I"$src/soundlib" -I"$src/src" \
      -I"$src/common" -I"$src/build/svn_version" -O2 -fexceptions -fvisibility=hidden \
      -c Sndfile.cpp -o libopenmpt_la-Sndfile.o
    cp "$openmpt/install/lib/libopenmpt.a" libopenmpt.a
    emar r libopenmpt.a libopenmpt_la-Sndfile.o
    emranlib libopenmpt.a
    mv libopenmpt.a "$gdm_only/lib/libopenmpt.a"
  ) >"$gdm_only/build.log" 2>&1 || {
    tail -20 "$gdm_only/build.log" >&2
    echo "the GDM-only libopenmpt did not build: see $gdm_only/build.log" >&2
    exit 1
  }
fi

# The data generator runs under node as it is (emcmake would add a flag
# that newer nodes refuse).
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DCW_WEB_OPENMPT="$gdm_only" \
  -DCW_SITE_URL="${SITE_URL:-}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" >/dev/null
cmake --build build-web -j"$jobs"
[ $serve -eq 1 ] || exit 0

exec python3 scripts/serve_site.py build-web/site "$host" "$port"
