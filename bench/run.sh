#!/usr/bin/env bash
# Converts each generated input (plain and -exact) several times and prints,
# per input, the median wall time, MB/s, events/s, peak resident memory and
# the ratio to a plain cp of the same file, timed alternately in the same run
# (and, for -exact, the ratio to the plain conversion). Configures and builds
# the tools in build-dir first.
#   bench/run.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j --target smflat genmidi countevents >/dev/null
smflat=$build/smflat/smflat
genmidi=$build/bench/genmidi
countevents=$build/bench/countevents
for tool in "$smflat" "$genmidi" "$countevents"; do
  [ -x "$tool" ] || { echo "missing $tool: build with cmake --build $build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
peakkb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-6s %-6s %9s %9s %8s %12s %9s %8s %8s\n' input mode MB median_s MB/s events/s peak_MB x_cp x_plain
for kind in band dense long; do
  src=$work/$kind.mid
  "$genmidi" "$kind" "$src"
  bytes=$(stat -c %s "$src")
  events=$("$countevents" "$src")
  for mode in plain exact; do
    flag=()
    [ "$mode" = exact ] && flag=(-exact)
    : >"$work/t.smflat"; : >"$work/t.cp"
    for ((i = 0; i < runs; i++)); do
      t0=$(now); cp "$src" "$work/copy.mid"; t1=$(now)
      echo $((t1 - t0)) >>"$work/t.cp"
      t0=$(now); "$smflat" -quiet "${flag[@]}" "$src" "$work/out.mid"; t1=$(now)
      echo $((t1 - t0)) >>"$work/t.smflat"
    done
    med=$(median <"$work/t.smflat")
    medcp=$(median <"$work/t.cp")
    peak=$(peakkb "$smflat" -quiet "${flag[@]}" "$src" "$work/out.mid")
    [ "$mode" = plain ] && plainmed=$med
    awk -v k="$kind" -v m="$mode" -v b="$bytes" -v e="$events" -v t="$med" -v c="$medcp" -v p="$peak" -v q="$plainmed" \
      'BEGIN {printf "%-6s %-6s %9.1f %9.3f %8.1f %12.0f %9.1f %8.1f %8.2f\n", k, m, b/1e6, t/1e9, b*1e3/t, e*1e9/t, p/1024, t/c, t/q}'
  done
done
