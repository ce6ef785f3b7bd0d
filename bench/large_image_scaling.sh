#!/usr/bin/env bash
# How one large image scales with threads: filmsim render of one image of
# SIZE pixels (default 10000x10000, 100 megapixels) in several formats, on
# 1, 2, 4, 8 and 15 threads, side by side in one run: wall time (the faster
# of two runs), speed-up over one thread and peak resident memory.
#
#   bench/large_image_scaling.sh [SIZE] [FORMAT...]
#   FILMSIM=path/to/filmsim BASE=path/to/other/filmsim WORK=folder bench/large_image_scaling.sh
#
# FORMAT is one of exr-none, exr-zip, tif16, tif16-zip, tif8, png8, png16
# (default: exr-none exr-zip tif16 png8). BASE, when given, is another
# build of the command, run beside FILMSIM on the same files (a build of an
# earlier version, say). WORK is where the images are made and written
# (default: a new folder under TMPDIR); put it on a RAM disk (/dev/shm) to
# leave out the disk, whose flush at the end of every output is the same
# for any thread count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
filmsim=${FILMSIM:-$root/build/cli/filmsim}
base=${BASE:-}
size=${1:-10000x10000}
shift || true
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(exr-none exr-zip tif16 png8)
threads_list=${THREADS_LIST:-"1 2 4 8 15"}
command -v oiiotool >/dev/null || { echo "large_image_scaling: needs oiiotool (openimageio-tools)" >&2; exit 1; }
[ -x "$filmsim" ] || { echo "large_image_scaling: no $filmsim; build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "large_image_scaling: needs /usr/bin/time (the time package)" >&2; exit 1; }

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/filmsim-large-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A frame with smooth gradients and a little grain, as a photograph has.
make_input() {
  local format=$1 out=$2 type compression
  case $format in
    exr-none) type=half compression=none ;;
    exr-zip) type=half compression=zip ;;
    tif16) type=uint16 compression=none ;;
    tif16-zip) type=uint16 compression=zip ;;
    tif8) type=uint8 compression=none ;;
    png8) type=uint8 compression=zip ;;
    png16) type=uint16 compression=zip ;;
    *) echo "large_image_scaling: unknown format $format" >&2; exit 2 ;;
  esac
  oiiotool --pattern fill:topleft=0.05,0.1,0.2:topright=0.9,0.6,0.3:bottomleft=0.2,0.5,0.1:bottomright=1,1,0.9 \
    "$size" 3 --pattern noise:type=gaussian:mean=0:stddev=0.03:seed=7 "$size" 3 --add --clamp:min=0:max=1 \
    -d "$type" --compression "$compression" -o "$out"
}

extension() {
  case $1 in exr-*) echo exr ;; tif*) echo tif ;; png*) echo png ;; esac
}

# Prints "seconds peak-kB" of one run.
run_once() {
  local bin=$1 in=$2 out=$3 n=$4
  rm -f "$out"
  /usr/bin/time -o "$work/time" -f '%e %M' "$bin" render "$in" "$out" --threads "$n" >/dev/null 2>"$work/err" ||
    { echo "large_image_scaling: $bin failed: $(cat "$work/err")" >&2; exit 1; }
  tail -1 "$work/time"
}

# The faster of two runs, with the larger of their peaks.
run_best() {
  local a b
  a=$(run_once "$@")
  b=$(run_once "$@")
  awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ");
    printf "%.3f %d\n", (x[1] < y[1] ? x[1] : y[1]), (x[2] > y[2] ? x[2] : y[2]) }'
}

echo "filmsim render of one $size image, by threads, on $(nproc) cores (work folder $work)"
for format in "${formats[@]}"; do
  ext=$(extension "$format")
  in="$work/in.$ext"
  make_input "$format" "$in"
  cat "$in" >/dev/null
  echo
  echo "$format ($(du -h "$in" | cut -f1) input)"
  for label in filmsim base; do
    bin=$filmsim
    if [ "$label" = base ]; then
      [ -n "$base" ] || continue
      bin=$base
    fi
    one=""
    for n in $threads_list; do
      read -r secs peak < <(run_best "$bin" "$in" "$work/out.$ext" "$n")
      [ -n "$one" ] || one=$secs
      printf '  %-8s %2d threads  %7.2f s  %5.2fx  peak %6.0f MB\n' "$label" "$n" "$secs" \
        "$(awk -v a="$one" -v b="$secs" 'BEGIN { print a / b }')" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    done
  done
  rm -f "$in" "$work/out.$ext"
done
