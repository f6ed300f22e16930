#!/usr/bin/env bash
# Converts a folder of generated files of typical sizes (10 KB to 200 KB,
# 8 tracks each) in one batch run (smflat -o DIR) and with a shell loop of
# the two-name form, several times alternately, and prints the median wall
# time of each and their ratio. Checks that both write the same bytes.
# Configures and builds the tools in build-dir first.
#   bench/batch.sh [build-dir] [files] [runs]
set -euo pipefail
build=${1:-build}
files=${2:-300}
runs=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j --target smflat genmidi >/dev/null
smflat=$build/smflat/smflat
genmidi=$build/bench/genmidi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/batch" "$work/loop"
for ((i = 0; i < files; i++)); do
  # Sizes spread over the range by a fixed step, the same every run.
  "$genmidi" song "$work/in/song$i.mid" $((10000 + (i * 7919) % 190001)) "$i"
done
bytes=$(cat "$work"/in/*.mid | wc -c)

now() { date +%s%N; }
. "$root/bench/common.sh"
batchrun() { "$smflat" -quiet -o "$work/batch" "$work"/in/*.mid 2>/dev/null; }
looprun() { for f in "$work"/in/*.mid; do "$smflat" -quiet "$f" "$work/loop/${f##*/}"; done; }

: >"$work/t.batch"; : >"$work/t.loop"
for ((r = 0; r < runs; r++)); do
  t0=$(now); batchrun; t1=$(now); echo $((t1 - t0)) >>"$work/t.batch"
  t0=$(now); looprun; t1=$(now); echo $((t1 - t0)) >>"$work/t.loop"
done
diff -r "$work/batch" "$work/loop" >/dev/null || { echo "batch and loop outputs differ" >&2; exit 1; }
awk -v n="$files" -v b="$bytes" -v t="$(median <"$work/t.batch")" -v l="$(median <"$work/t.loop")" 'BEGIN {
  printf "%d files, %.1f MB: batch %.3f s, loop %.3f s, loop/batch %.1f\n", n, b/1e6, t/1e9, l/1e9, l/t }'
