#!/usr/bin/env bash
# Installs what is missing, checks the format, builds, and runs every test:
# in the normal build, the web page in a browser, in a second build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for
# a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

bash scripts/check-format.sh

bash scripts/build.sh build
# The window tests need a display: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j"$jobs"
else
  ctest --test-dir build --output-on-failure -j"$jobs"
fi

# The web page in a real browser (headless Chromium): its pictures against
# the native headless dump, its sound, clock and keys in real time.
if command -v chromium >/dev/null || [ -n "${CW_CHROMIUM:-}" ]; then
  bash scripts/web.sh --build-only
  (cd tests/web && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
  node --test tests/web/page.test.mjs
fi

bash scripts/build.sh build-sanitize -DCW_SANITIZE=ON -DCW_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# Every reader of outside bytes under libFuzzer, about 20 seconds each.
bash scripts/fuzz.sh 20
