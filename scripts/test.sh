#!/usr/bin/env bash
# Installs what is missing, checks the format, builds, and runs every test:
# in the normal build, the web page in a browser, in a second build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for
# a short while. Both test passes run on the same display, so the window is
# tested in both: the display there is, or one virtual display for the whole
# command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
if [ -z "${DISPLAY:-}" ] && [ -z "${CW_VIRTUAL_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  export CW_VIRTUAL_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$PWD/scripts/test.sh" "$@"
fi
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

bash scripts/check-format.sh

bash scripts/build.sh build -DBUILD_TESTING=ON
ctest --test-dir build --output-on-failure -j"$jobs"

# The web page in a real browser (headless Chromium): its pictures against
# the native headless dump, its sound, clock and keys in real time; the
# page as visitors meet it (served compressed, a phone's touch, the
# controls). One file at a time, as the real-time checks measure the page's
# timing.
if command -v chromium >/dev/null || [ -n "${CW_CHROMIUM:-}" ]; then
  bash scripts/web.sh --build-only
  (cd tests/web && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
  node --test --test-concurrency=1 tests/web/page.test.mjs tests/web/ui.test.mjs \
    tests/web/sound.test.mjs tests/web/seek.test.mjs
fi

bash scripts/build.sh build-sanitize -DCW_SANITIZE=ON -DCW_BENCHMARKS=OFF
# LeakSanitizer sees the libraries SDL unloads as they were, and leaves out
# what the system libraries keep (scripts/lsan-suppressions.txt).
keep_loaded=$PWD/build-sanitize/keep-libraries-loaded.so
"${CXX:-c++}" -shared -fPIC -O2 -o "$keep_loaded" scripts/keep_libraries_loaded.cpp
LD_PRELOAD=$keep_loaded \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# Every reader of outside bytes under libFuzzer, about 20 seconds each.
bash scripts/fuzz.sh 20
