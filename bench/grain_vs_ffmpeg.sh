#!/usr/bin/env bash
# Film grain and halation in the frei0r filter beside ffmpeg's noise and
# gblur filters, in one run on the same frames: 1920x1080, 100 frames from
# ffmpeg's testsrc2, stored uncompressed in each filter's own format (planar
# RGB for ffmpeg's, RGBA for the frei0r filter) so that reading them costs
# little beside the filters, and written to -f null, one thread.
#
#   bash bench/grain_vs_ffmpeg.sh [BUILD_DIR]     (default: build)
#
# Each variant runs three times; the fastest counts, in processor time (user
# and system: the run is single-threaded, and the shares are differences of a
# few milliseconds a frame, which wall-clock time on a busy machine drowns). ffmpeg's filters take
# planar RGB (gbrp, their own format), the frei0r filter RGBA; each share is
# the time minus the time of reading the frames in that format. The grain's
# share is the textured look's time minus the untextured look's.
# Goals: grain at most 2x noise=alls=20:allf=t; grain and halation (look
# included) at most noise=alls=20:allf=t,gblur=sigma=20.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
timing_clock=cpu
source "$root/bench/timing.sh"
build=$(cd "${1:-$root/build}" && pwd)
module_dir=$build/frei0r
[ -f "$module_dir/filmsim.so" ] || { echo "grain_vs_ffmpeg: no $module_dir/filmsim.so; build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "grain_vs_ffmpeg: ffmpeg is not installed" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/grain-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export FREI0R_PATH=$module_dir

frames=100
echo "making the clip (1920x1080, $frames frames)..." >&2
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v $frames \
  -c:v libx264 -preset ultrafast -qp 10 -pix_fmt yuv420p "$tmp/clip.mkv"
for format in gbrp rgba; do
  ffmpeg -nostdin -v error -i "$tmp/clip.mkv" -pix_fmt $format -c:v rawvideo "$tmp/$format.nut"
done

# frei0r parameters by position: the front ends' default look (Tri-X on
# Brovira-Speed 3, mono), then grain 1 (0.25 of 0..4), format, seed,
# halation 1 and the default radius.
base='-395958|904919|0.466667|0.5|0.5|0.5|1/1/1|0.5|0.5|1|n|n|n'
colour='Ektachrome 100D|904919|0.466667|0.5|0.5|0.5|1/1/1|0.5|0.5|1|n|n|n'
grain='|0.25|35mm|1'
halation='|0.25|0.0361446'

f0r() { echo "format=rgba,frei0r=filter_name=filmsim:filter_params='$1'"; }
declare -A chain=(
  [gbrp]="format=gbrp,null"
  [noise]="format=gbrp,noise=alls=20:allf=t"
  [noise_gblur]="format=gbrp,noise=alls=20:allf=t,gblur=sigma=20"
  [rgba]="format=rgba,null"
  [look]="$(f0r "$base")"
  [grain]="$(f0r "$base$grain")"
  [grain_halation]="$(f0r "$base$grain$halation")"
  [colour_look]="$(f0r "$colour")"
  [colour_grain]="$(f0r "$colour$grain")"
  [colour_grain_halation]="$(f0r "$colour$grain$halation")"
)
declare -A secs
order=(gbrp noise noise_gblur)
time_chains "$tmp/gbrp.nut"
order=(rgba look grain grain_halation colour_look colour_grain colour_grain_halation)
time_chains "$tmp/rgba.nut"
order=(gbrp noise noise_gblur rgba look grain grain_halation colour_look colour_grain colour_grain_halation)

echo "grain and halation vs ffmpeg's noise and gblur, 1920x1080, $frames frames, one thread (best of 3)"
printf '%-34s %9s %10s %12s\n' variant "total s" "ms/frame" "share ms"
for name in "${order[@]}"; do
  case $name in gbrp | noise | noise_gblur) zero=${secs[gbrp]} ;; *) zero=${secs[rgba]} ;; esac
  awk -v n="$name" -v t="${secs[$name]}" -v z="$zero" -v f=$frames 'BEGIN {
    printf "%-34s %9.3f %10.2f %12.2f\n", n, t, 1000 * t / f, 1000 * (t - z) / f }'
done
for film in "" colour_; do
  awk -v f=$frames -v look="${secs[${film}look]}" -v g="${secs[${film}grain]}" -v gh="${secs[${film}grain_halation]}" \
      -v n="${secs[noise]}" -v nb="${secs[noise_gblur]}" -v z="${secs[gbrp]}" -v zr="${secs[rgba]}" -v name="${film:-silver }" 'BEGIN {
    grain = (g - look) / f; noise = (n - z) / f
    both = (gh - zr) / f; chain = (nb - z) / f
    printf "%s grain alone %.2f ms/frame vs noise %.2f: %.2fx (goal <= 2)\n", name, 1000 * grain, 1000 * noise, grain / noise
    printf "%s look + grain + halation %.2f ms/frame vs noise,gblur %.2f: %.2fx (goal <= 1)\n", name, 1000 * both, 1000 * chain, both / chain }'
done
