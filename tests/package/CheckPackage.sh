#!/usr/bin/env bash
# Builds the Debian package from a build tree as `cpack -G DEB` does, into a scratch folder of its
# own, unpacks it and checks what a user gets: the file list, the desktop entry, the AppStream
# metadata, the manual pages, lintian's verdict and a program that runs.
#   CheckPackage.sh CPACK BUILD_DIR EXPECTED_FILES VERSION
set -euo pipefail
cpack="$1" build="$2" expected="$3" version="$4"
scratch="$build/package-test"
root="$scratch/root"
app_id=io.github.verbanel.Verbanel

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$build"
"$cpack" -G DEB -B "$scratch" --config CPackConfig.cmake >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb="verbanel_${version}_$(dpkg --print-architecture).deb"
made="$(cd "$scratch" && echo *.deb)"
[ "$made" = "$deb" ] || fail "cpack made $made, not $deb"
deb="$scratch/$deb"

# Every file, and nothing else.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$scratch/files.txt"
diff -u <(sort "$expected") "$scratch/files.txt" || fail "the package's files differ from $expected"

# The dependencies come from the programs' libraries.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6serialport6; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends names no $library"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

dpkg-deb -x "$deb" "$root"
report="$(desktop-file-validate "$root/usr/share/applications/$app_id.desktop" 2>&1)" &&
  [ -z "$report" ] || fail "desktop-file-validate: $report"
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  report="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  [ -z "$report" ] || fail "$(basename "$page"): $report"
done

# Exit status 1 is lintian's own failure; its errors are the E: lines.
status=0
lintian --fail-on none "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
cat "$scratch/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian failed"
! grep -q '^E:' "$scratch/lintian.txt" || fail "lintian found errors"

usage="$("$root/usr/bin/verbanel-log" --help)" || fail "verbanel-log --help failed"
[[ "$usage" == "Usage: verbanel-log "* ]] || fail "verbanel-log --help printed no usage: $usage"
echo "The package is as expected: $deb"
