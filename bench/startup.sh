#!/usr/bin/env bash
# Start-up of the command: wall time (median of many runs) and peak memory
# (maximum resident set) of `filmsim list`, `info`, `help` and a small `lut`,
# beside /bin/true and `ffmpeg -version`, and beside the same command lines
# through filmsim-full, which loads OpenImageIO, FFmpeg and cairo as the
# command did before it was split.
#
#   bash bench/startup.sh [BUILD_DIR] [RUNS]     (defaults: build, 40)
#
# Goal: list, info, help and lut within 20 ms and 30 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-40}
light=$build/cli/filmsim
full=$build/cli/filmsim-full
for p in "$light" "$full"; do
  [ -x "$p" ] || { echo "startup: no $p; build first" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Median wall time in milliseconds of `runs` runs of the command line "$@":
# hyperfine's, which starts the program without a shell and subtracts
# nothing, or else a loop of timed runs (which counts the shell's fork too).
median_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$tmp/h.json" -- "$(printf '%q ' "$@")" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$tmp/h.json"
    return
  fi
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'
}

# Peak resident memory in MB of one run of "$@".
peak_mb() {
  /usr/bin/time -f '%M' -o "$tmp/mem" "$@" >/dev/null 2>&1 || true
  awk '{printf "%.1f", $1 / 1024}' "$tmp/mem"
}

row() {
  local name=$1
  shift
  printf '| %-31s | %8s ms | %7s MB |\n' "$name" "$(median_ms "$@")" "$(peak_mb "$@")"
}

echo "| command                         |     time    |  memory    |"
echo "|---------------------------------|-------------|------------|"
row "/bin/true" /bin/true
if command -v ffmpeg >/dev/null; then row "ffmpeg -version" ffmpeg -version; fi
for variant in "filmsim:$light" "filmsim-full:$full"; do
  name=${variant%%:*}
  program=${variant#*:}
  row "$name list" "$program" list
  row "$name info -395958" "$program" info -395958
  row "$name help" "$program" help
  row "$name lut (9-point cube)" "$program" lut "$tmp/look.cube" --size 9 --overwrite
done
