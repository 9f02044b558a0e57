#!/usr/bin/env bash
# Renders the demo video with the real POV-Ray through KORVALD, then assembles
# an MP4, a short GIF and a contact sheet from the pictures.
#
#   scripts/demo.sh [korvald options]     e.g. scripts/demo.sh R1 SDAY1_
#   scripts/demo.sh --status              what the root holds, what is out of date
#   scripts/demo.sh --rerender=stale      render again what an edit put out of date
#
# Without options: preset 0 (160 x 120, 5 frames/s), all eight scenes, the
# whole 192 seconds, several frames at once (--jobs=auto unless --jobs,
# --farm or KORVALD_JOBS says otherwise). Any key stops the run once the
# frames in flight are done (a second key gives them up); the same command
# resumes it. The root is demo-root/ in the repository, or the folder named
# by KORVALD_DEMO_ROOT.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${KORVALD_DEMO_ROOT:-$repo/demo-root}
build=$repo/build-demo

. "$repo/scripts/lib/packages.sh"
# povray-includes holds colors.inc and the other standard include files; a
# plain "apt-get install --no-install-recommends povray" leaves it out.
ensure_packages povray povray-includes ffmpeg imagemagick cmake g++ make libsqlite3-dev libxxhash-dev sqlite3 || exit 1

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null &&
  cmake --build "$build" -j"$(nproc)" --target korvald korvald-povray >/dev/null ||
  { echo "build failed" >&2; exit 1; }

# The root: the project folder is a copy (KORVALD rewrites the heads of its
# files); the tracked demo/ stays as it is.
mkdir -p "$root/BASE/QTX" "$root/ART/POV"
for file in "$repo"/demo/*.POV "$repo"/demo/*.inc; do
  [ -e "$root/BASE/QTX/$(basename "$file")" ] || cp "$file" "$root/BASE/QTX/"
done
# The scenes as the program lists them. The report's status 1 only says
# that frames are missing.
report_status=0
report=$(KORVALD_ROOT=$root "$build/korvald" --status=json) || report_status=$?
if [ "$report_status" -gt 1 ]; then
  echo "korvald --status=json ended with status $report_status" >&2
  exit "$report_status"
fi
scenes=$(printf '%s\n' "$report" | grep -o '"scene":"[^"]*"' | cut -d'"' -f4) ||
  { echo "korvald --status=json named no scenes" >&2; exit 1; }
for width in 0160 0240 0768 1600; do
  for scene in $scenes; do
    mkdir -p "$root/BASE$width/$scene"
  done
done
ln -sfn "$build/korvald-povray" "$root/ART/POV/POVRAY.EXE"

# A report or --adopt renders nothing: korvald answers, and that is all.
for option in "$@"; do
  case $option in
    --status|--status=*|--adopt)
      report_status=0
      KORVALD_ROOT=$root "$build/korvald" "$@" || report_status=$?
      exit "$report_status"
      ;;
  esac
done

# Frames render side by side unless the options say how many.
jobs=(--jobs=auto)
for option in "$@"; do
  case $option in --jobs=*|--farm=*) jobs=() ;; esac
done
if [ -n "${KORVALD_JOBS:-}" ]; then jobs=(); fi
# Its status is told below, after the report, whatever it is.
status=0
KORVALD_ROOT=$root "$build/korvald" "${jobs[@]}" "$@" || status=$?
echo
# What the root holds now (option letters only: the report takes no --jobs).
letters=()
for option in "$@"; do
  case $option in --*) ;; *) letters+=("$option") ;; esac
done
# Status 1 only says that frames are missing, as after a stop; after a
# failed run, the run's own status is what counts.
report_status=0
KORVALD_ROOT=$root "$build/korvald" --status "${letters[@]}" || report_status=$?
if [ "$status" -eq 0 ] && [ "$report_status" -gt 1 ]; then
  echo "korvald --status ended with status $report_status" >&2
  exit "$report_status"
fi
if [ "$status" -ne 0 ]; then
  case $status in
    255) echo "Stopped by a key. Run the same command again to go on." ;;
    32) echo "A frame failed (see the messages above and its log under $root/LOG). Run the same command again to retry." ;;
    75) echo "Another run is rendering into $root; wait for it to end." ;;
    *) echo "korvald ended with status $status." ;;
  esac
  exit "$status"
fi
KORVALD=$build/korvald exec "$repo/scripts/assemble_video.sh" "$root" "$@"
