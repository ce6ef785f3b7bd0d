#!/usr/bin/env bash
# filmsim render beside oiiotool on the same frames, in one run: a 100-frame
# 1920x1080 8-bit PNG sequence and a 100-frame 16-bit TIFF sequence. oiiotool
# applies a plain colour operation (--mulc 1), so its time is the cost of
# reading and writing the files; filmsim's time over it is the cost of the look.
# Both write through OpenImageIO with its default compression for the format,
# so the file settings match on both sides.
#
#   bench/cli_vs_oiiotool.sh [FRAMES]        (default 100)
#   FILMSIM=path/to/filmsim THREADS=N bench/cli_vs_oiiotool.sh
#
# Three ways, each timed twice and the faster run kept:
#   1 thread:   filmsim --threads 1 against oiiotool --threads 1, frame after frame;
#   all cores:  filmsim --threads N (frames in parallel) against N oiiotool
#               processes on N slices of the sequence, one thread each;
#   oiiotool's own threading over the whole sequence (--threads N), for reference.
# The goal is filmsim within 1.3 times oiiotool's time.
#
# The look changes what is written, and a PNG encoder's time depends on the
# picture (a mono look's output takes zlib markedly longer than the input
# does), so each way is also timed with oiiotool copying filmsim's own output
# frames: the same decoding work (decoding the input and the output take the
# same time) and the same pictures to encode as filmsim's run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
filmsim=${FILMSIM:-$root/build/cli/filmsim}
frames=${1:-100}
threads=${THREADS:-$(nproc)}
command -v oiiotool >/dev/null || { echo "cli_vs_oiiotool: needs oiiotool (openimageio-tools)" >&2; exit 1; }
[ -x "$filmsim" ] || { echo "cli_vs_oiiotool: no $filmsim; build first (scripts/build.sh build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/filmsim-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"

# One frame with smooth gradients and a little grain, as a photograph has,
# copied into both sequences.
oiiotool --pattern fill:topleft=0.05,0.1,0.2:topright=0.9,0.6,0.3:bottomleft=0.2,0.5,0.1:bottomright=1,1,0.9 1920x1080 3 \
  --pattern noise:type=gaussian:mean=0:stddev=0.03:seed=7 1920x1080 3 --add --clamp:min=0:max=1 \
  -d uint8 -o "$work/frame.png" -d uint16 -o "$work/frame.tif"
for ((f = 1; f <= frames; f++)); do
  printf -v n '%04d' "$f"
  cp "$work/frame.png" "$work/in/p.$n.png"
  cp "$work/frame.tif" "$work/in/t.$n.tif"
done
cat "$work"/in/* >/dev/null

quietly() { "$@" >/dev/null 2>&1; }

# The faster of two runs of "$@", each into an empty output folder.
best() {
  local a b
  rm -rf "$work/out" && mkdir -p "$work/out"
  a=$(seconds_of quietly "$@")
  rm -rf "$work/out" && mkdir -p "$work/out"
  b=$(seconds_of quietly "$@")
  awk -v a="$a" -v b="$b" 'BEGIN { print (a < b ? a : b) }'
}

# N oiiotool processes, each on its own slice of the frames (of folder $4,
# default in).
oiiotool_slices() {
  local kind=$1 ext=$2 n=$3 from=${4:-in} per=$(( (frames + $3 - 1) / $3 )) pids=() first last
  for ((first = 1; first <= frames; first += per)); do
    last=$(( first + per - 1 > frames ? frames : first + per - 1 ))
    oiiotool --threads 1 --frames "$first-$last" "$work/$from/$kind.%04d.$ext" --mulc 1 -o "$work/out/o.%04d.$ext" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}

report() {
  local what=$1 f=$2 o=$3
  printf '  %-52s filmsim %7.2f s   oiiotool %7.2f s   ratio %5.2f   (%5.1f fps)\n' \
    "$what" "$f" "$o" "$(awk -v a="$f" -v b="$o" 'BEGIN { print a / b }')" \
    "$(awk -v n="$frames" -v a="$f" 'BEGIN { print n / a }')"
}

echo "filmsim render against oiiotool --mulc 1, $frames frames of 1920x1080, $threads threads on $(nproc) cores"
for seq in "p png 8-bit PNG" "t tif 16-bit TIFF"; do
  set -- $seq
  kind=$1 ext=$2 label="$3 $4"
  echo "$label:"
  f=$(best "$filmsim" render "$work/in/$kind.%04d.$ext" "$work/out/o.%04d.$ext" --threads 1 --quiet)
  o=$(best oiiotool --threads 1 --frames "1-$frames" "$work/in/$kind.%04d.$ext" --mulc 1 -o "$work/out/o.%04d.$ext")
  report "1 thread" "$f" "$o"
  # filmsim's output frames, for oiiotool to copy.
  rm -rf "$work/look" && mkdir -p "$work/look"
  "$filmsim" render "$work/in/$kind.%04d.$ext" "$work/look/$kind.%04d.$ext" --quiet
  o=$(best oiiotool --threads 1 --frames "1-$frames" "$work/look/$kind.%04d.$ext" --mulc 1 -o "$work/out/o.%04d.$ext")
  report "1 thread (oiiotool: the look's frames)" "$f" "$o"
  f=$(best "$filmsim" render "$work/in/$kind.%04d.$ext" "$work/out/o.%04d.$ext" --threads "$threads" --quiet)
  o=$(best oiiotool_slices "$kind" "$ext" "$threads")
  report "$threads threads (oiiotool: $threads slices)" "$f" "$o"
  o=$(best oiiotool_slices "$kind" "$ext" "$threads" look)
  report "$threads threads (oiiotool: $threads slices, the look's frames)" "$f" "$o"
  o=$(best oiiotool --threads "$threads" --frames "1-$frames" "$work/in/$kind.%04d.$ext" --mulc 1 -o "$work/out/o.%04d.$ext")
  report "$threads threads (oiiotool: one process)" "$f" "$o"
done
