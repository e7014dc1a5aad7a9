#!/usr/bin/env bash
# The Debian package of a build, unpacked into a scratch root as a moved install: it keeps the
# program and its data where Debian keeps games (/usr/games, /usr/share/games), in Section
# games; its program finds its own data from an empty folder, and its dump equals the build
# tree's; -C still gives the intro's message for a missing file; --version, the package and the
# metainfo agree; the manual page names every option and exit code of --help; the icons have
# their sizes; the desktop entry and the metainfo validate; lintian, pedantic and with every
# information tag, finds nothing at all. An install made with cmake --install keeps bin and
# share/copper-walruses and plays from an empty folder too.
#   bash tests/package_test.sh BUILD_FOLDER   (CPACK names the cpack to use)
# Exits 77 (skipped) after all other checks when lintian is not installed.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cw-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
keys=enter,enter,enter,enter

if ! (cd "$build" && "${CPACK:-cpack}" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
debs=("$scratch"/out/copper-walruses_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package in $scratch/out" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb")"
[ "$(basename "$deb")" = "copper-walruses_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
  fail "the package's file name does not follow its version and architecture"
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root/usr
program=$root/games/copper-walruses
data=$root/share/games/copper-walruses
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
if dpkg-deb -c "$deb" | grep -q ' \./usr/bin/'; then
  fail "the package puts files in /usr/bin"
fi
[ -f "$data/veck.gdm" ] || fail "the package's data is not in /usr/share/games/copper-walruses"

# One version everywhere.
[ "$("$program" --version)" = "copper-walruses $version" ] ||
  fail "--version says $("$program" --version), the package $version"
grep -q "<release version=\"$version\"" "$root"/share/metainfo/*.metainfo.xml ||
  fail "the metainfo does not name release $version"
zcat "$root/share/man/man6/copper-walruses.6.gz" | grep -q "^\.TH .*\"copper-walruses $version\"" ||
  fail "the manual page does not name version $version"

# From an empty folder with no --data and no COPPER_WALRUSES_DATA, the unpacked program finds
# its install's data; its dump is the build tree's, byte for byte.
mkdir "$scratch/empty"
if (cd "$scratch/empty" && env -u COPPER_WALRUSES_DATA "$program" --headless --keys $keys \
      --dump "$scratch/packaged" >"$scratch/packaged.out" 2>"$scratch/packaged.err"); then
  [ -s "$scratch/packaged.err" ] && fail "the packaged run said: $(cat "$scratch/packaged.err")"
else
  fail "the packaged run ended with $?: $(cat "$scratch/packaged.err")"
fi
"$build/copper-walruses" --headless --data "$build/data" --keys $keys --dump "$scratch/built" \
  >"$scratch/built.out" 2>&1 || fail "the build tree's run failed: $(cat "$scratch/built.out")"
if [ ! -s "$scratch/built/frames.tsv" ]; then
  fail "the build tree's run left no dump"
elif ! diff -r "$scratch/built" "$scratch/packaged" >"$scratch/dump.diff"; then
  fail "the packaged run's dump differs from the build tree's: $(head -5 "$scratch/dump.diff")"
fi
cmp -s "$scratch/built.out" "$scratch/packaged.out" ||
  fail "the packaged run left another text on the terminal"

# -C to a folder lacking a file: the intro's own message for it, and where it was looked for.
cp -r "$data" "$scratch/lacking"
rm "$scratch/lacking/11x11.sci"
status=0
(cd "$scratch/empty" && "$program" --headless -C "$scratch/lacking" --keys $keys \
  >"$scratch/lacking.out" 2>"$scratch/lacking.err") || status=$?
[ $status -eq 2 ] || fail "-C to a folder without 11x11.sci ended with $status, not 2"
grep -qx "Runtime error 2 (cannot open 11x11.sci)" "$scratch/lacking.out" ||
  fail "-C to a folder without 11x11.sci showed: $(cat "$scratch/lacking.out")"
grep -qF "data file 11x11.sci not found in $scratch/lacking (the folder given with --data" \
  "$scratch/lacking.err" || fail "the hint for 11x11.sci: $(cat "$scratch/lacking.err")"

# The manual page names every option and every exit code that --help lists.
man_text=$(zcat "$root/share/man/man6/copper-walruses.6.gz" | sed 's/\\-/-/g')
help_text=$("$program" --help)
for option in $(grep -oE '^  (-[A-Za-z]|--[a-z-]+)(, --[a-z-]+)?' <<<"$help_text" | tr -d ','); do
  grep -qe "$option" <<<"$man_text" || fail "the manual page lacks $option"
done
exit_codes=$(sed -n '/^Exit codes:/,/^$/p' <<<"$help_text" | grep -oE '^  [0-9]+(, [0-9]+)?' | tr -d ',')
[ -n "$exit_codes" ] || fail "--help lists no exit codes"
# The codes the manual page's EXIT STATUS section puts in bold, one a word.
man_codes=" $(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' <<<"$man_text" | grep -E '^\.BR? [0-9]' |
  grep -oE '[0-9]+' | tr '\n' ' ')"
for code in $exit_codes; do
  [[ "$man_codes" == *" $code "* ]] || fail "the manual page's exit codes lack $code"
done

# Each icon is as large as its folder says.
icons=0
for icon in "$root"/share/icons/hicolor/*/apps/copper-walruses.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
  [ "$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))" = "$size" ] ||
    fail "$icon is not $size"
  icons=$((icons + 1))
done
[ $icons -ge 4 ] || fail "only $icons icons"

# The desktop entry and the metainfo: desktop-file-validate says nothing; appstreamcli finds no
# error (it warns while the ID is not a reverse domain name).
desktop=("$root"/share/applications/*.desktop)
if command -v desktop-file-validate >/dev/null; then
  report=$(desktop-file-validate "${desktop[@]}" 2>&1) || true
  [ -z "$report" ] || fail "desktop-file-validate: $report"
fi
if command -v appstreamcli >/dev/null; then
  report=$(appstreamcli validate --no-net "$root"/share/metainfo/*.metainfo.xml 2>&1) || true
  grep -q '^E:' <<<"$report" && fail "appstreamcli: $report"
fi
grep -qx "Exec=copper-walruses" "${desktop[@]}" || fail "the desktop entry does not start the program"
grep -qx "Terminal=false" "${desktop[@]}" || fail "the desktop entry asks for a terminal"

# cmake --install's layout: the program in bin, its data in share/copper-walruses, and it plays
# from an empty folder there too.
cmake --install "$build" --prefix "$scratch/installed" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$scratch/install.log")"
[ -f "$scratch/installed/share/copper-walruses/veck.gdm" ] && [ ! -e "$scratch/installed/games" ] ||
  fail "cmake --install does not keep bin and share/copper-walruses"
(cd "$scratch/empty" && env -u COPPER_WALRUSES_DATA "$scratch/installed/bin/copper-walruses" \
  --headless --keys $keys >"$scratch/installed.out" 2>&1) ||
  fail "the installed program failed: $(cat "$scratch/installed.out")"
cmp -s "$scratch/built.out" "$scratch/installed.out" ||
  fail "the installed program left another text: $(cat "$scratch/installed.out")"

skipped=0
if command -v lintian >/dev/null; then
  # Every tag, pedantic and information ones too: none may be found. As root lintian says it
  # would rather not be; that line is no finding.
  lintian -I -E --pedantic "$deb" >"$scratch/lintian.log" 2>&1 || true
  findings=$(grep -v 'running with root privileges' "$scratch/lintian.log" || true)
  [ -z "$findings" ] || fail "lintian: $findings"
else
  echo "lintian is not installed: its check is skipped (scripts/install-deps.sh installs it)"
  skipped=1
fi

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package: all checks passed"
[ $skipped -eq 0 ] || exit 77
