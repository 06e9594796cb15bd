#!/usr/bin/env bash
# Times GET /xml.php from the directory service beside `python3 -m http.server` serving the same
# file, over loopback, one request after another with curl (a new connection each time).
#
#   bench/directory_fetch_benchmark.sh PROGRAM_DIR [REQUESTS] [STATIONS]
#
# PROGRAM_DIR holds wavelark-directory and xml-model.xml (e.g. build-release/wavelark). The
# directory has STATIONS stations (default 50,000: 10.7 MB). Prints the median, fastest and
# slowest of REQUESTS (default 50) requests for each server, plain and with Accept-Encoding: gzip,
# and the processor time the server spent on them (which a busy machine disturbs less).
set -euo pipefail
program_dir=$(cd "$1" && pwd)
requests=${2:-50}
stations=${3:-50000}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[[ -z "${KEEP:-}" ]] || trap - EXIT

python3 - "$work/stations.xml" "$stations" <<'PY'
import sys
genres = ["college", "community", "internet", "college", "internet", "talk"]
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<stations>\n')
    for i in range(int(sys.argv[2])):
        number = (i * 7919) % 1000003
        out.write("  <station>\n    <station_name>Station %d</station_name>\n"
                  "    <genre>%s</genre>\n    <frequency>%d.%d FM</frequency>\n"
                  "    <stream_url>http://stream%d.example.org:8000/live-128.mp3</stream_url>\n"
                  "  </station>\n" % (number, genres[i % 6], 88 + i % 20, i % 10, number))
    out.write("</stations>\n")
PY
echo "directory: $stations stations, $(stat -c %s "$work/stations.xml") bytes"

"$program_dir/wavelark-directory" --file "$work/stations.xml" \
  --model "$program_dir/xml-model.xml" --port 0 >"$work/service.log" 2>&1 &
pids+=($!)
(cd "$work" && exec python3 -u -m http.server --bind 127.0.0.1 0 >"$work/python.log" 2>&1) &
pids+=($!)

port_of() {  # waits for a server's first line and prints the port it names
  for _ in $(seq 1200); do
    local port
    port=$(grep -oE "$2" "$1" | grep -oE '[0-9]+' | head -1 || true)
    if [[ -n "$port" ]]; then echo "$port"; return; fi
    sleep 0.05
  done
  echo "no port in $1" >&2; exit 1
}
service_port=$(port_of "$work/service.log" ':[0-9]+/xml\.php')
python_port=$(port_of "$work/python.log" 'port [0-9]+')

cpu_ticks() {  # a process's user + system time in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

measure() {  # name pid url [curl options]: median, fastest and slowest time_total in ms, and
             # the server's processor time per request
  local name=$1 pid=$2 url=$3
  shift 3
  local before
  before=$(cpu_ticks "$pid")
  for _ in $(seq "$requests"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$@" "$url"
  done | sort -n >"$work/times"
  local ticks=$(($(cpu_ticks "$pid") - before))
  awk -v name="$name" -v ticks="$ticks" -v hz="$(getconf CLK_TCK)" '
    { t[NR] = $1 * 1000; size = $2 }
    END { printf "%-34s median %6.1f ms  fastest %6.1f ms  slowest %6.1f ms  " \
                 "server %5.1f ms processor a request  (%d bytes)\n",
                 name, t[int((NR + 1) / 2)], t[1], t[NR], ticks * 1000 / hz / NR, size }' \
    "$work/times"
}
service_pid=${pids[0]}
python_pid=${pids[1]}
measure "wavelark-directory /xml.php" "$service_pid" "http://127.0.0.1:$service_port/xml.php"
measure "python3 -m http.server" "$python_pid" "http://127.0.0.1:$python_port/stations.xml"
measure "wavelark-directory, gzip asked" "$service_pid" \
  "http://127.0.0.1:$service_port/xml.php" -H 'Accept-Encoding: gzip'
measure "python3 -m http.server, gzip asked" "$python_pid" \
  "http://127.0.0.1:$python_port/stations.xml" -H 'Accept-Encoding: gzip'
