#!/usr/bin/env bash
# Builds the Debian package of the program, copper-walruses_VERSION_ARCH.deb, and beside it
# the web page's folder as copper-walruses-VERSION-web.zip, which any static web host can
# serve (index.html at its top), both into dist/. The package is made from build/, the build
# the tests check; the page from build-web/ (scripts/web.sh). --no-web makes the package only.
# JOBS sets the number of build jobs (default one a core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
web=1
[ "${1:-}" = "--no-web" ] && web=0
export JOBS=${JOBS:-$(nproc)}
purposes=(package)
[ $web -eq 0 ] || purposes+=(web)
bash scripts/install-deps.sh "${purposes[@]}"

# A build folder made here needs no test framework; one the tests made keeps its tests.
testing=()
[ -f build/CMakeCache.txt ] || testing=(-DBUILD_TESTING=OFF)
# SITE_URL, where the page will be served, gives the metainfo its homepage and screenshots.
bash scripts/build.sh build "${testing[@]}" -DCW_SITE_URL="${SITE_URL:-}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
mkdir -p dist
rm -rf build/cpack
(cd build && cpack -G DEB -B "$root/build/cpack" >cpack.log 2>&1) || {
  cat build/cpack.log >&2
  exit 1
}
deb=$(find build/cpack -maxdepth 1 -name 'copper-walruses_*.deb' | head -1)
# Into place whole: copied under a temporary name, then renamed.
cp "$deb" "dist/.$(basename "$deb").part"
mv "dist/.$(basename "$deb").part" "dist/$(basename "$deb")"
echo "package: dist/$(basename "$deb")"
if command -v lintian >/dev/null; then
  status=0
  lintian -I -E --pedantic --fail-on error "dist/$(basename "$deb")" >build/lintian.log 2>&1 || status=$?
  grep -v 'running with root privileges' build/lintian.log || true
  [ $status -eq 0 ] || { echo "lintian found errors in the package" >&2; exit 1; }
fi

[ $web -eq 1 ] || exit 0
bash scripts/web.sh --build-only
zip=dist/copper-walruses-$version-web.zip
rm -f "dist/.web.zip.part"
(cd build-web/site && zip -qrX "$root/dist/.web.zip.part" .)
mv dist/.web.zip.part "$zip"
echo "web page: $zip"
