#!/usr/bin/env bash
# Times `wavelark-directory import` of an open station directory's full export, as JSON and as
# CSV, into a fresh copy of the sample directory each run.
#
#   bench/import_benchmark.sh PROGRAM_DIR [RUNS] [STATIONS]
#
# PROGRAM_DIR holds wavelark-directory, stations.xml and xml-model.xml (e.g.
# build-release/wavelark). The exports are made by make_radio_browser_export.py with STATIONS
# stations (default 50,000). Prints the median wall-clock and processor time of RUNS (default 5)
# runs and the largest resident memory, and for the JSON export the same for Python's
# `json.load` of the file, run in turn with the import, and the ratios of the two. Last, it
# imports an M3U playlist whose stations would make the directory larger than the 64 MiB the
# program downloads, and prints how long the refusal took and whether the directory file stayed
# as it was.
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
largest() { awk '$4 > m { m = $4 } END { print int(m / 1024) }' "$1"; }

for format in json csv; do
  input="$work/export.$format"
  : >"$work/times"
  : >"$work/python-times"
  for _ in $(seq "$runs"); do
    cp "$program_dir/stations.xml" "$work/stations.xml"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$program_dir/wavelark-directory" import \
      --file "$work/stations.xml" --model "$program_dir/xml-model.xml" "$input" >"$work/out"
    cat "$work/time" >>"$work/times"
    if [[ $format == json ]]; then
      /usr/bin/time -f '%e %U %S %M' -o "$work/time" python3 -c \
        'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$input"
      cat "$work/time" >>"$work/python-times"
    fi
  done
  wall=$(awk '{ print $1 }' "$work/times" | median)
  cpu=$(awk '{ print $2 + $3 }' "$work/times" | median)
  rss=$(largest "$work/times")
  echo "$format export, $(stat -c %s "$input") bytes: median ${wall} s wall, ${cpu} s processor" \
    "(user + system) of $runs runs, up to $rss MiB resident"
  tail -1 "$work/out"
  if [[ $format == json ]]; then
    py_wall=$(awk '{ print $1 }' "$work/python-times" | median)
    py_rss=$(largest "$work/python-times")
    echo "python3 json.load of the same file: median ${py_wall} s wall, up to $py_rss MiB" \
      "resident; import over json.load: $(awk -v a="$wall" -v b="$py_wall" \
      'BEGIN { printf "%.2f", a / b }') in time, $(awk -v a="$rss" -v b="$py_rss" \
      'BEGIN { printf "%.2f", a / b }') in memory"
  fi
done

# An M3U of 600,000 new stations: about 30 MB of playlist that would make a directory of about
# 120 MB, so the import must stop once the directory passes 64 MiB.
python3 - "$work/big.m3u" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write("#EXTM3U\n")
    for i in range(600000):
        out.write(f"#EXTINF:-1,Big Station {i}\nhttp://big{i}.example.org:8000/stream.mp3\n")
PY
cp "$program_dir/stations.xml" "$work/stations.xml"
status=0
/usr/bin/time -f '%e %U %S %M' -o "$work/time" "$program_dir/wavelark-directory" import \
  --file "$work/stations.xml" --model "$program_dir/xml-model.xml" "$work/big.m3u" \
  >"$work/out" 2>"$work/err" || status=$?
# time(1) writes a line of its own before its figures when the command fails, as it must here.
read -r big_wall _ _ big_rss < <(tail -1 "$work/time")
unchanged=no
cmp -s "$program_dir/stations.xml" "$work/stations.xml" && unchanged=yes
echo "oversized M3U, $(stat -c %s "$work/big.m3u") bytes: exit status $status after" \
  "${big_wall} s, up to $((big_rss / 1024)) MiB resident; directory file unchanged: $unchanged"
tail -1 "$work/err"
