#!/usr/bin/env bash
# Builds the Debian package from a build folder (cpack -G DEB), checks what
# it holds and depends on, and runs the programs extracted from it
# (dpkg-deb -x): korvald renders one frame of the demo through the packaged
# korvald-povray and POV-Ray. Exit status 77 (skipped) without cpack or
# dpkg-deb, or without POV-Ray for the frame.
#
#   tests/package/deb_package_test.sh <build folder> <source folder>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d /tmp/korvald-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
packages=("$work"/out/*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made no single .deb: ${packages[*]}"
package=${packages[0]}

# The two programs under /usr/bin, and nothing else but folders.
files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $NF }' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/korvald ./usr/bin/korvald-povray " ] || fail "the package holds: $files"
[ "$(dpkg-deb -f "$package" Package)" = korvald ] || fail "package name $(dpkg-deb -f "$package" Package)"
depends=$(dpkg-deb -f "$package" Depends)
for needed in povray povray-includes; do
  grep -Eq "(^|, )$needed(,|$| )" <<<"$depends" || fail "it does not depend on $needed: $depends"
done

dpkg-deb -x "$package" "$work/root"
korvald=$work/root/usr/bin/korvald
version=$(grep -o 'Korvald_Version\[\] = "[0-9.]*"' "$source/src/run/korvald.h" | cut -d'"' -f2)
[ "$("$korvald" --version)" = "korvald $version" ] || fail "korvald --version says: $("$korvald" --version)"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$package" Version)"

command -v povray >/dev/null || { echo "skipped: the programs run, but no POV-Ray renders a frame"; exit 77; }
# The first frame of EARTH at 160 x 120, through the packaged adapter.
demo=$work/demo
mkdir -p "$demo/BASE/QTX" "$demo/ART/POV" "$demo/BASE0160/EARTH"
cp "$source"/demo/*.POV "$source"/demo/*.inc "$demo/BASE/QTX/"
ln -s "$work/root/usr/bin/korvald-povray" "$demo/ART/POV/POVRAY.EXE"
status=0
KORVALD_ROOT=$demo "$korvald" R0 SEARTH E0.1 >"$work/run.out" 2>"$work/run.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/run.err" >&2; fail "korvald R0 SEARTH E0.1 ended with status $status"; }
size=$(stat -c %s "$demo/BASE0160/EARTH/EARTH000.TGA" 2>/dev/null || echo none)
[ "$size" = 57618 ] || fail "EARTH000.TGA has $size bytes, not 57618"
echo "the package holds korvald $version and korvald-povray, which render a frame"
