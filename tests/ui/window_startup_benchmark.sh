#!/usr/bin/env bash
# Measures the time from starting the program to its main window being shown, with station
# directories of 1,000 and 50,000 stations served by the bundled directory service. Runs under a
# private Xvfb; prints one line per size with the median of RUNS runs, in seconds, and the ratio
# of the two medians. After the last run of each size it also prints the program's resident
# memory with its window shown and, when IDLE_SECONDS is set, the processor time it used while
# idle for that long.
# Usage: [IDLE_SECONDS=60] tests/ui/window_startup_benchmark.sh [BUILD_DIR] [RUNS]
# It runs in a network of its own (root only), where the directory service's fixed port is free.
set -euo pipefail
[[ -n ${WAVELARK_PRIVATE_NETWORK:-} ]] ||
  exec "$(dirname "$0")/../support/private-network" "$0" "$@"
build=$(realpath "${1:-build}")
runs=${2:-3}
idle_seconds=${IDLE_SECONDS:-0}
program_dir=$build/wavelark
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private display; Xvfb writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")

make_directory() {
  local count=$1 file=$2
  python3 - "$count" > "$file" <<'PY'
import sys
count = int(sys.argv[1])
genres = ["college", "community", "internet"]
print('<?xml version="1.0" encoding="UTF-8"?>\n<stations>')
for i in range(count):
    print(f"<station><station_name>Station{i:05d}</station_name><genre>{genres[i % 3]}</genre>"
          f"<frequency>{88 + i % 20}.{i % 10} FM</frequency>"
          f"<stream_url>http://127.0.0.1:9/s{i}.mp3</stream_url></station>")
print("</stations>")
PY
}

medians=()
for count in 1000 50000; do
  make_directory "$count" "$work/stations-$count.xml"
  "$program_dir/wavelark-directory" --file "$work/stations-$count.xml" >/dev/null 2>&1 &
  service=$!
  pids+=($service)
  # The service reads the whole directory before it listens.
  until (exec 3<>/dev/tcp/127.0.0.1/8731) 2>/dev/null; do
    kill -0 "$service" 2>/dev/null || { echo "the directory service did not start" >&2; exit 1; }
    sleep 0.05
  done
  copy=$work/program-$count
  cp -r "$program_dir" "$copy"
  rm -f "$copy/pickled.ini"
  printf '[general]\nchumby_addy = 127.0.0.1\nontop = 0\nhanging_guy = 1\nnow_playing = 0\n' > "$copy/configuration.ini"
  times=()
  for run in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$copy/wavelark" >/dev/null 2>&1 &
    program=$!
    until xdotool search --onlyvisible --name '^Wavelark$' >/dev/null 2>&1; do
      if xdotool search --onlyvisible --name '^Whoops' >/dev/null 2>&1 ||
        ! kill -0 "$program" 2>/dev/null; then
        echo "the program did not show its window" >&2
        exit 1
      fi
      sleep 0.01
    done
    shown=$(date +%s.%N)
    if [[ $run -eq $runs ]]; then
      sleep 2
      rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$program/status")
      printf '%6d stations: resident memory with the window shown %d MiB\n' "$count" $((rss / 1024))
      if [[ $idle_seconds -gt 0 ]]; then
        ticks() { awk '{ print $14 + $15 }' "/proc/$program/stat"; }
        before=$(ticks)
        sleep "$idle_seconds"
        used=$(($(ticks) - before))
        printf '%6d stations: idle for %d s used %.2f s of processor time (%.3f%% of one core)\n' \
          "$count" "$idle_seconds" "$(awk "BEGIN { print $used / $(getconf CLK_TCK) }")" \
          "$(awk "BEGIN { print 100 * $used / $(getconf CLK_TCK) / $idle_seconds }")"
      fi
    fi
    kill "$program"
    wait "$program" 2>/dev/null || true
    times+=("$(awk "BEGIN { print $shown - $start }")")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%6d stations: median %.2f s over %d runs (%s)\n' "$count" "$median" "$runs" \
    "$(printf '%.2f ' "${times[@]}")"
  medians+=("$median")
  kill "$service"
  wait "$service" 2>/dev/null || true
done
# The same run's two medians, so that a busy machine slows both alike.
printf '50,000 stations take %.2fx the time of 1,000\n' "$(awk "BEGIN { print ${medians[1]} / ${medians[0]} }")"
