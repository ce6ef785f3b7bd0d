#!/usr/bin/env bash
# filmsim video beside ffmpeg's lut3d filter applying the same look, in one run
# on the same clip: 1920x1080, 300 frames (12 s at 25 fps) of ffmpeg's
# testsrc2 with moving grain, 8-bit 4:2:0 H.264 with an AAC track, as a
# camera or an editor hands over. The look goes to ffmpeg as a 3D LUT
# exported by `filmsim lut --format cube`.
#
#   bash bench/video_vs_lut3d.sh            FILMSIM=path/to/filmsim bash bench/video_vs_lut3d.sh
#
# Two ways, each timed twice and the faster run kept:
#   FFV1:  both write FFV1 version 3 with 24 slices and slice CRCs (filmsim's
#          default for .mkv) in 4:2:0, audio copied;
#   H.264: both write libx264, preset medium, CRF 18, 4:2:0, audio copied.
# Both use all cores: ffmpeg with its default threading (decoder, filter and
# encoder), filmsim with its default --threads (all cores) and the codecs'
# own threading, which is the same as ffmpeg's.
# Goals: filmsim's time at most 0.8 of ffmpeg's with FFV1 (where the look's
# cost shows) and at most 1.0 with H.264 (where the encoder dominates).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
filmsim=${FILMSIM:-$root/build/cli/filmsim}
command -v ffmpeg >/dev/null || { echo "video_vs_lut3d: needs ffmpeg" >&2; exit 1; }
command -v ffprobe >/dev/null || { echo "video_vs_lut3d: needs ffprobe" >&2; exit 1; }
[ -x "$filmsim" ] || { echo "video_vs_lut3d: no $filmsim; build first (scripts/build.sh build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/filmsim-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=300

echo "making the clip (1920x1080, $frames frames) and the LUT..." >&2
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=6:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -frames:v $frames -t 12 \
  -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"
"$filmsim" lut "$work/look.cube" --format cube
cat "$work/clip.mp4" >/dev/null

frames_of() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"
}

ffv1=(-c:v ffv1 -level 3 -slices 24 -slicecrc 1 -pix_fmt yuv420p)
x264=(-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p)

declare -A time
time[filmsim_ffv1]=$(best_of 2 "$filmsim" video "$work/clip.mp4" "$work/filmsim.mkv" --quiet --overwrite)
time[ffmpeg_ffv1]=$(best_of 2 ffmpeg -nostdin -v error -y -i "$work/clip.mp4" -vf "lut3d=$work/look.cube" \
  "${ffv1[@]}" -c:a copy "$work/ffmpeg.mkv")
time[filmsim_h264]=$(best_of 2 "$filmsim" video "$work/clip.mp4" "$work/filmsim.mp4" --crf 18 --quiet --overwrite)
time[ffmpeg_h264]=$(best_of 2 ffmpeg -nostdin -v error -y -i "$work/clip.mp4" -vf "lut3d=$work/look.cube" \
  "${x264[@]}" -c:a copy "$work/ffmpeg.mp4")

for f in filmsim.mkv ffmpeg.mkv filmsim.mp4 ffmpeg.mp4; do
  n=$(frames_of "$work/$f")
  [ "$n" = "$frames" ] || { echo "video_vs_lut3d: $f has $n frames, not $frames" >&2; exit 1; }
done

echo
echo "1920x1080, $frames frames, $(nproc) cores; seconds (frames per second)"
printf '%-7s %-16s %-16s %-7s %s\n' codec "filmsim video" "ffmpeg lut3d" ratio goal
row() {
  local name=$1 key=$2 goal=$3
  local a=${time[filmsim_$key]} b=${time[ffmpeg_$key]}
  local ratio verdict
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "missed" }')
  printf '%-7s %-16s %-16s %-7s <= %s %s\n' "$name" \
    "$a ($(awk -v t="$a" -v n=$frames 'BEGIN { printf "%.0f", n / t }'))" \
    "$b ($(awk -v t="$b" -v n=$frames 'BEGIN { printf "%.0f", n / t }'))" "$ratio" "$goal" "$verdict"
}
row FFV1 ffv1 0.8
row H.264 h264 1.0
