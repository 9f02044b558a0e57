#!/usr/bin/env bash
# Renders the demo video with the real POV-Ray through KORVALD, then assembles
# an MP4, a short GIF and a contact sheet from the pictures.
#
#   scripts/demo.sh [korvald options]     e.g. scripts/demo.sh R1 SDAY1_
#
# Without options: preset 0 (160 x 120, 5 frames/s), all eight scenes, the
# whole 192 seconds. Any key stops the run after the frame in hand; the same
# command resumes it. The root is demo-root/ in the repository, or the folder
# named by KORVALD_DEMO_ROOT.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${KORVALD_DEMO_ROOT:-$repo/demo-root}
build=$repo/build-demo

need_packages=()
command -v povray >/dev/null || need_packages+=(povray)
command -v ffmpeg >/dev/null || need_packages+=(ffmpeg)
command -v montage >/dev/null || need_packages+=(imagemagick)
command -v cmake >/dev/null || need_packages+=(cmake)
command -v g++ >/dev/null || need_packages+=(g++)
command -v make >/dev/null || need_packages+=(make)
if [ "${#need_packages[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing ${need_packages[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need_packages[@]}" ||
      { echo "apt-get failed; install these Debian packages: ${need_packages[*]}" >&2; exit 1; }
  else
    echo "Please install these Debian packages first: sudo apt-get install ${need_packages[*]}" >&2
    exit 1
  fi
fi

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null &&
  cmake --build "$build" -j"$(nproc)" --target korvald korvald-povray >/dev/null ||
  { echo "build failed" >&2; exit 1; }

# The root: the project folder is a copy (KORVALD rewrites the heads of its
# files); the tracked demo/ stays as it is.
mkdir -p "$root/BASE/QTX" "$root/ART/POV"
for file in "$repo"/demo/*.POV "$repo"/demo/*.inc; do
  [ -e "$root/BASE/QTX/$(basename "$file")" ] || cp "$file" "$root/BASE/QTX/"
done
for width in 0160 0240 0768 1600; do
  for scene in EARTH DAY1_ STRUC ZAVIE ZASYM TEST_ _HUMA _ZAVE; do
    mkdir -p "$root/BASE$width/$scene"
  done
done
ln -sfn "$build/korvald-povray" "$root/ART/POV/POVRAY.EXE"

KORVALD_ROOT=$root "$build/korvald" "$@"
status=$?
echo
if [ "$status" -ne 0 ]; then
  case $status in
    255) echo "Stopped by a key. Run the same command again to go on." ;;
    32) echo "The renderer failed (see its message above). Run the same command again to retry." ;;
    *) echo "korvald ended with status $status." ;;
  esac
  exit "$status"
fi
exec "$repo/scripts/assemble_video.sh" "$root" "$@"
