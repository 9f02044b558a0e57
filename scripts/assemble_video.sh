#!/usr/bin/env bash
# Assembles the pictures of a KORVALD root into a video:
#   <root>/video/korvald-<width>.mp4   every scene in catalogue order
#   <root>/video/korvald-<width>.gif   the first second of every scene
#   <root>/video/contact-<width>.png   one picture per second of every scene
#
#   scripts/assemble_video.sh <root> [korvald options]
# The options name the preset (R0 ... R3) as they did for the run.
set -euo pipefail
root=${1:?usage: assemble_video.sh <root> [korvald options]}
shift

preset=0
for option in "$@"; do
  case $option in
    [Rr][0-3]*) preset=${option:1:1} ;;
  esac
done
widths=(160 240 768 1600)
rates=(5 15 25 1)
width=${widths[$preset]}
rate=${rates[$preset]}
folder=$(printf "%s/BASE%04d" "$root" "$width")
out=$root/video
mkdir -p "$out"

# The scenes and their frame counts as the program reports them for the
# whole video at this preset.
korvald=${KORVALD:-$(dirname "$0")/../build/korvald}
scenes=()
frame_counts=()
while read -r scene frames; do
  scenes+=("$scene")
  frame_counts+=("$frames")
done < <(KORVALD_ROOT=$root "$korvald" --status=json "R$preset" |
  grep -o '"scene":"[^"]*"\|"frames":[0-9]*' | paste - - |
  sed -n 's/^"scene":"\([^"]*\)"\s*"frames":/\1 /p')
sequence=$(mktemp -d)
gif_sequence=$(mktemp -d)
trap 'rm -rf "$sequence" "$gif_sequence"' EXIT
count=0
gif_count=0
sheet=()
complete_scenes=()
for index in "${!scenes[@]}"; do
  scene=${scenes[$index]}
  frames=${frame_counts[$index]}
  missing=0
  for ((frame = 0; frame < frames; frame++)); do
    [ -f "$(printf "%s/%s/%s%03d.TGA" "$folder" "$scene" "$scene" "$frame")" ] || missing=$((missing + 1))
  done
  if [ "$missing" -gt 0 ]; then
    echo "scene $scene: $missing of $frames frames missing, left out of the video" >&2
    continue
  fi
  complete_scenes+=("$scene")
  for ((frame = 0; frame < frames; frame++)); do
    picture=$(printf "%s/%s/%s%03d.TGA" "$folder" "$scene" "$scene" "$frame")
    ln -s "$picture" "$(printf "%s/%06d.tga" "$sequence" "$count")"
    count=$((count + 1))
    if [ "$frame" -lt "$rate" ]; then
      ln -s "$picture" "$(printf "%s/%06d.tga" "$gif_sequence" "$gif_count")"
      gif_count=$((gif_count + 1))
    fi
    [ $((frame % rate)) -eq 0 ] && sheet+=("$picture")
  done
done
if [ "$count" -eq 0 ]; then
  echo "no complete scene at ${width} pixels wide: nothing to assemble" >&2
  exit 1
fi

mp4=$out/korvald-$width.mp4
gif=$out/korvald-$width.gif
png=$out/contact-$width.png
ffmpeg -y -loglevel error -framerate "$rate" -i "$sequence/%06d.tga" \
  -vf "scale=trunc(iw/2)*2:trunc(ih/2)*2" -c:v libx264 -pix_fmt yuv420p -r 25 "$mp4"
ffmpeg -y -loglevel error -framerate "$rate" -i "$gif_sequence/%06d.tga" \
  -vf "scale='min(320,iw)':-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse" \
  -loop 0 "$gif"
montage "${sheet[@]}" -tile 10x -geometry "160x120+2+2" -background '#202020' "$png"
echo "scenes in the video: ${complete_scenes[*]}"
echo "video:         $mp4"
echo "quick look:    $gif"
echo "contact sheet: $png"
