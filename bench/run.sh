#!/usr/bin/env bash
# Converts each generated input (plain and -exact) several times and prints,
# per input, the median wall time, MB/s, events/s, peak resident memory and
# the ratio to a plain cp of the same file (and, for -exact, the ratio to the
# plain conversion). Each -r names a reference converter, any command taking
# IN OUT; the ratio to it is printed beside the ratio to cp. The commands are
# timed alternately in the same run, and every ratio is the median of the
# ratios of the runs paired that way. The last row times a shell loop of
# the two-name form over a folder of small files against the same loop of cp
# (and of each reference). Configures and builds the tools in build-dir first.
#   bench/run.sh [-r 'COMMAND'] ... [build-dir] [runs]
set -euo pipefail
refs=()
while getopts "r:" option; do
  case $option in
    r) refs+=("$OPTARG") ;;
    *) echo "usage: bench/run.sh [-r 'COMMAND'] ... [build-dir] [runs]" >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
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

. "$root/bench/common.sh"
# Reference k run on IN OUT.
reference() {
  local k=$1 words
  shift
  read -ra words <<<"${refs[$k]}"
  "${words[@]}" "$@"
}
# The small-file loop of a command taking IN OUT.
loop() {
  local f
  for f in "$work"/small/*.mid; do "$@" "$f" "$work/smallout.mid" >/dev/null 2>&1 || true; done
}

for k in "${!refs[@]}"; do
  echo "ref$((k + 1)): ${refs[$k]}"
done
header=$(printf '%-6s %-6s %9s %9s %8s %12s %9s %8s %8s' input mode MB median_s MB/s events/s peak_MB x_cp x_plain)
for k in "${!refs[@]}"; do header+=$(printf ' %8s' "x_ref$((k + 1))"); done
echo "$header"
for kind in band dense long; do
  src=$work/$kind.mid
  "$genmidi" "$kind" "$src"
  bytes=$(stat -c %s "$src")
  events=$("$countevents" "$src")
  for mode in plain exact; do
    flag=()
    [ "$mode" = exact ] && flag=(-exact)
    : >"$work/t.smflat"; : >"$work/t.cp"
    for k in "${!refs[@]}"; do : >"$work/t.ref$k"; done
    for ((i = 0; i < runs; i++)); do
      timed cp "$src" "$work/copy.mid" >>"$work/t.cp"
      timed "$smflat" -quiet "${flag[@]}" "$src" "$work/out.mid" >>"$work/t.smflat"
      for k in "${!refs[@]}"; do timed reference "$k" "$src" "$work/ref.mid" >>"$work/t.ref$k"; done
    done
    med=$(median <"$work/t.smflat")
    peak=$(peakkb "$smflat" -quiet "${flag[@]}" "$src" "$work/out.mid")
    [ "$mode" = plain ] && cp "$work/t.smflat" "$work/t.plain"
    row=$(awk -v k="$kind" -v m="$mode" -v b="$bytes" -v e="$events" -v t="$med" -v p="$peak" \
      -v c="$(pairedratio "$work/t.smflat" "$work/t.cp")" -v q="$(pairedratio "$work/t.smflat" "$work/t.plain")" \
      'BEGIN {printf "%-6s %-6s %9.1f %9.3f %8.1f %12.0f %9.1f %8.2f %8.2f", k, m, b/1e6, t/1e9, b*1e3/t, e*1e9/t, p/1024, c, q}')
    for k in "${!refs[@]}"; do row+=$(printf ' %8.2f' "$(pairedratio "$work/t.smflat" "$work/t.ref$k")"); done
    echo "$row"
  done
done

# Process start-up dominates small files: 300 copies of the example.
mkdir "$work/small"
for ((i = 0; i < 300; i++)); do cp "$root/examples/band.mid" "$work/small/$i.mid"; done
smallbytes=$(cat "$work"/small/*.mid | wc -c)
: >"$work/t.smflat"; : >"$work/t.cp"
for k in "${!refs[@]}"; do : >"$work/t.ref$k"; done
for ((i = 0; i < runs; i++)); do
  timed loop cp >>"$work/t.cp"
  timed loop "$smflat" -quiet >>"$work/t.smflat"
  for k in "${!refs[@]}"; do timed loop reference "$k" >>"$work/t.ref$k"; done
done
med=$(median <"$work/t.smflat")
row=$(awk -v b="$smallbytes" -v t="$med" -v c="$(pairedratio "$work/t.smflat" "$work/t.cp")" \
  'BEGIN {printf "%-6s %-6s %9.1f %9.3f %8.1f %12s %9s %8.2f %8s", "small", "loop", b/1e6, t/1e9, b*1e3/t, "-", "-", c, "-"}')
for k in "${!refs[@]}"; do row+=$(printf ' %8.2f' "$(pairedratio "$work/t.smflat" "$work/t.ref$k")"); done
echo "$row"
