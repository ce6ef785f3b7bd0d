# Wall-clock timing for the bench scripts, which source this file.

# Seconds, to the millisecond, that one run of "$@" takes.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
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
