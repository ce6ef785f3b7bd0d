#!/usr/bin/env bash
# The frei0r filter beside ffmpeg's own LUT filters applying the same look,
# in one run on the same clip: 1920x1080, 300 frames from ffmpeg's testsrc2,
# decoded, converted to RGBA and written to -f null, single-threaded.
#
#   bash bench/frei0r_vs_lut.sh [BUILD_DIR]     (default: build)
#
# Each variant runs three times; the fastest counts. A filter's share is its
# time minus the time of the null filter's run (decoding and conversion).
# Goal: the frei0r filter's share at most one fifth of lut3d's and at most
# half of lut1d's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
build=$(cd "${1:-$root/build}" && pwd)
module_dir=$build/frei0r
command=$build/cli/filmsim
[ -f "$module_dir/filmsim.so" ] || { echo "frei0r_vs_lut: no $module_dir/filmsim.so; build first" >&2; exit 1; }
[ -x "$command" ] || { echo "frei0r_vs_lut: no $command; build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "frei0r_vs_lut: ffmpeg is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export FREI0R_PATH=$module_dir

frames=300
# The film is black-and-white, which renders mono unless told RGB; a 1D LUT
# holds only an RGB look.
look=(--film "#3" --paper "#2" --exposure 0.5 --rgb)
echo "making the clip (1920x1080, $frames frames) and the LUTs..." >&2
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v $frames \
  -c:v libx264 -preset ultrafast -qp 10 -pix_fmt yuv420p "$tmp/clip.mkv"
"$command" lut "$tmp/look1d.cube" --format cube1d "${look[@]}"
"$command" lut "$tmp/look3d.cube" --format cube "${look[@]}"

# The same look as frei0r parameters by position: film|paper|input-range|
# exposure, then the defaults up to mono (y or n), indicator and rgb.
frei0r_look='#3|#2|0.466666666666666667|0.53125|0.5|0.5|1/1/1|0.5|0.5|1'

# Each filter chain after the RGBA conversion.
declare -A chain=(
  [null]="format=rgba,null"
  [frei0r]="format=rgba,frei0r=filter_name=filmsim:filter_params='$frei0r_look|n|n|y'"
  [frei0r_mono]="format=rgba,frei0r=filter_name=filmsim:filter_params='$frei0r_look|y'"
  [lut1d]="format=rgba,lut1d=file=$tmp/look1d.cube"
  [lut3d]="format=rgba,lut3d=file=$tmp/look3d.cube"
)
order=(null frei0r frei0r_mono lut1d lut3d)
declare -A secs
time_chains "$tmp/clip.mkv"

echo "frei0r filter vs ffmpeg's LUT filters, 1920x1080 RGBA, $frames frames, one thread (best of 3)"
printf '%-22s %9s %12s %16s\n' variant "total s" "ms/frame" "share ms/frame"
for name in "${order[@]}"; do
  awk -v n="$name" -v t="${secs[$name]}" -v z="${secs[null]}" -v f=$frames 'BEGIN {
    label = n
    if (n == "frei0r") label = "frei0r filmsim (rgb)"
    if (n == "frei0r_mono") label = "frei0r filmsim (mono)"
    printf "%-22s %9.3f %12.2f %16.2f\n", label, t, 1000 * t / f, 1000 * (t - z) / f }'
done
awk -v o="${secs[frei0r]}" -v a="${secs[lut3d]}" -v b="${secs[lut1d]}" -v z="${secs[null]}" -v f=$frames 'BEGIN {
  ours = o - z; l3 = a - z; l1 = b - z
  printf "goal: share <= 1/5 of lut3d (%.2f ms/frame) and <= 1/2 of lut1d (%.2f ms/frame)\n", 1000 * l3 / 5 / f, 1000 * l1 / 2 / f
  printf "frei0r share / lut3d share = %.3f (%s), / lut1d share = %.3f (%s)\n", ours / l3, ours <= l3 / 5 ? "met" : "NOT met", ours / l1, ours <= l1 / 2 ? "met" : "NOT met"
}'
