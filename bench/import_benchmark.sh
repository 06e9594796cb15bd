#!/usr/bin/env bash
# Times `wavelark-directory import` of an open station directory's full export, as JSON and as
# CSV, into a fresh copy of the sample directory each run.
#
#   bench/import_benchmark.sh PROGRAM_DIR [RUNS] [STATIONS]
#
# PROGRAM_DIR holds wavelark-directory, stations.xml and xml-model.xml (e.g.
# build-release/wavelark). The exports are made by make_radio_browser_export.py with STATIONS
# stations (default 50,000). Prints the median wall-clock and processor time of RUNS (default 5)
# runs and the largest resident memory.
set -euo pipefail
program_dir=$(cd "$1" && pwd)
runs=${2:-5}
stations=${3:-50000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_radio_browser_export.py" --count "$stations" "$work/export.json"
python3 "$here/make_radio_browser_export.py" --count "$stations" --csv "$work/export.csv"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for format in json csv; do
  input="$work/export.$format"
  : >"$work/times"
  for _ in $(seq "$runs"); do
    cp "$program_dir/stations.xml" "$work/stations.xml"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$program_dir/wavelark-directory" import \
      --file "$work/stations.xml" --model "$program_dir/xml-model.xml" "$input" >"$work/out"
    cat "$work/time" >>"$work/times"
  done
  wall=$(awk '{ print $1 }' "$work/times" | median)
  cpu=$(awk '{ print $2 + $3 }' "$work/times" | median)
  rss=$(awk '$4 > m { m = $4 } END { print int(m / 1024) }' "$work/times")
  echo "$format export, $(stat -c %s "$input") bytes: median ${wall} s wall, ${cpu} s processor" \
    "(user + system) of $runs runs, up to $rss MiB resident"
  tail -1 "$work/out"
done
