#!/usr/bin/env bash
# A contact sheet of all 85 films beside rendering the 85 full-size frames one
# after another, in one run on the same 1920x1080 input (the built-in test
# chart, scaled up):
#   sheet: filmsim sheet IN -o sheet.png --all-films --thumb 320
#   full:  filmsim render IN out.png --film '#N', for N = 0..84, one at a time
#
#   bash bench/sheet_vs_full.sh [BUILD_DIR]     (default: build)
#
# Each side runs three times; the fastest counts. Goal: the sheet takes at
# most one fifth of the full renders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/timing.sh"
build=$(cd "${1:-$root/build}" && pwd)
command=$build/cli/filmsim
[ -x "$command" ] || { echo "sheet_vs_full: no $command; build first" >&2; exit 1; }
command -v oiiotool >/dev/null || { echo "sheet_vs_full: oiiotool is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "making the 1920x1080 input..." >&2
"$command" demo "$tmp/demo" >/dev/null
oiiotool "$tmp/demo/chart.png" --resize 1920x1080 -o "$tmp/in.png"
films=$("$command" list --films | awk 'NR == 1 { gsub(/[^0-9]/, ""); print }')

sheet() {
  "$command" sheet "$tmp/in.png" -o "$tmp/sheet.png" --all-films --thumb 320 --overwrite --quiet
}

full() {
  local n
  for ((n = 0; n < films; n++)); do
    "$command" render "$tmp/in.png" "$tmp/full.png" --film "#$n" --overwrite --quiet
  done
}

echo "running the sheet..." >&2
sheet_s=$(best_of 3 sheet)
echo "running the $films full-size renders..." >&2
full_s=$(best_of 3 full)

size=$(oiiotool --info "$tmp/sheet.png" | awk '{ sub(",", "", $5); print $3 "x" $5 }')
echo "contact sheet of $films films vs $films full-size renders, 1920x1080 input (best of 3)"
printf '%-40s %9s\n' variant "seconds"
printf '%-40s %9.3f\n' "sheet, 320-pixel thumbnails ($size)" "$sheet_s"
printf '%-40s %9.3f\n' "$films renders one after another" "$full_s"
awk -v s="$sheet_s" -v f="$full_s" 'BEGIN {
  r = s / f
  printf "sheet / full = %.3f (goal: at most 0.200): %s\n", r, r <= 0.2 ? "met" : "NOT met"
  exit !(r <= 0.2) }'
