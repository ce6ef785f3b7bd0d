# Timing for the bench scripts, which source this file. Wall-clock time unless
# the script sets timing_clock=cpu: then the processor time (user and system)
# of the command, which other jobs on the machine disturb far less, for
# single-threaded runs whose small differences are the figure.
timing_clock=${timing_clock:-wall}

# Seconds, to the millisecond, that one run of "$@" takes (see timing_clock).
seconds_of() {
  local start end
  if [ "$timing_clock" = cpu ]; then
    cpu_seconds_of "$@"
    return
  fi
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# Processor seconds (user and system) of one run of "$@"; its own output is
# dropped.
cpu_seconds_of() {
  local TIMEFORMAT='%3U %3S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%.3f", p[1] + p[2] }'
}

# best_of N COMMAND...: the seconds of the fastest of N runs of COMMAND.
best_of() {
  local n=$1 i t b=""
  shift
  for ((i = 0; i < n; i++)); do
    t=$(seconds_of "$@")
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}

# One single-threaded ffmpeg run of the clip $1 through the filter chain $2,
# decoded and filtered, written nowhere.
ffmpeg_filter_run() {
  ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$1" -vf "$2" -an -f null - </dev/null
}

# time_chains CLIP: for each name in the array order, the seconds of the
# fastest of three runs of CLIP through the filter chain chain[name], into
# secs[name]. The caller declares order, chain and secs (associative).
time_chains() {
  local name
  for name in "${order[@]}"; do
    echo "running $name..." >&2
    secs[$name]=$(best_of 3 ffmpeg_filter_run "$1" "${chain[$name]}")
  done
}
