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

# The web page in real browsers: headless Chromium (over CDP), Firefox ESR
# (over WebDriver BiDi) and WebKitGTK (over WebDriver, on a virtual display
# of its own); the two others play to a PulseAudio null sink of the tests'
# own. Its pictures against the native headless dump, its sound, clock and
# keys in real time; the page as visitors meet it (served compressed, a
# phone's touch, the controls). One engine and one file at a time, as the
# real-time checks measure the page's timing; every engine runs, and the
# command fails after them if one did. CW_ENGINES chooses the engines.
engines=()
for engine in ${CW_ENGINES:-chromium firefox webkit}; do
  case $engine in
    chromium) program=${CW_CHROMIUM:-chromium} ;;
    firefox) program=${CW_FIREFOX:-firefox-esr} ;;
    webkit) program=${CW_WEBKIT_DRIVER:-WebKitWebDriver} ;;
    *) echo "CW_ENGINES: no engine $engine (chromium, firefox, webkit)" >&2; exit 64 ;;
  esac
  if command -v "$program" >/dev/null; then
    engines+=("$engine")
  else
    echo "browser tests: no $program, so none in $engine"
  fi
done
if [ ${#engines[@]} -gt 0 ]; then
  bash scripts/web.sh --build-only
  (cd tests/web && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
  failed=()
  log=$(mktemp)
  what_failed=$(mktemp)
  trap 'rm -f "$log" "$what_failed"' EXIT
  for engine in "${engines[@]}"; do
    echo "browser tests in $engine"
    if ! CW_ENGINE=$engine node --test --test-concurrency=1 tests/web/page.test.mjs tests/web/ui.test.mjs \
      tests/web/sound.test.mjs | tee "$log"; then
      failed+=("$engine")
      # What failed, and why, once more at the end, where a short log shows it.
      { echo "what failed in $engine:"
        awk '/^ *not ok / && !/# (TODO|SKIP)/ { shown = 1; print; next }
             shown && /^ *(error|expected|actual|location|failureType):/ { print }
             shown && /^ *\.\.\.$/ { shown = 0 }' "$log"; } >>"$what_failed"
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    cat "$what_failed" >&2
    echo "browser tests failed in: ${failed[*]}" >&2
    exit 1
  fi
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
