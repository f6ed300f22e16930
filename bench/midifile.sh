#!/usr/bin/env bash
# MidiFile against smflat on the generated inputs: per input the events, the
# fastest of `runs` loads and saves, their ratios to the median time smflat
# takes to convert the same file, the bytes held per event and the peak
# resident memory of the load and save. Configures and builds the tools in
# build-dir first.
#   bench/midifile.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j6 --target smflat genmidi midifilebench >/dev/null
smflat=$build/smflat/smflat
genmidi=$build/bench/genmidi
bench=$build/bench/midifilebench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/common.sh"

printf '%-6s %9s %10s %8s %8s %8s %8s %8s %11s %8s\n' input MB events smflat_s load_s save_s x_load x_save bytes/event peak_MB
for kind in band dense long; do
  src=$work/$kind.mid
  "$genmidi" "$kind" "$src"
  : >"$work/t"
  for ((i = 0; i < runs; i++)); do timed "$smflat" -quiet "$src" "$work/out.mid" >>"$work/t"; done
  flat=$(median <"$work/t")
  read -r events load save perevent peak < <("$bench" "$src" "$work/saved.mid" "$runs")
  awk -v k="$kind" -v b="$(stat -c %s "$src")" -v e="$events" -v f="$flat" -v l="$load" -v s="$save" -v m="$perevent" -v p="$peak" \
    'BEGIN {printf "%-6s %9.1f %10d %8.3f %8.3f %8.3f %8.2f %8.2f %11.1f %8.1f\n", k, b/1e6, e, f/1e9, l, s, l*1e9/f, s*1e9/f, m, p}'
done
