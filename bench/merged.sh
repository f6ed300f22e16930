#!/usr/bin/env bash
# Resident memory of a MergedReader reading each benchmark input of genmidi
# (8 to 60 MB): after each quarter of the track data and at its peak. The
# figures stay flat as more of the file is read and do not follow the file
# size. Configures and builds the tools in build-dir first.
#   bench/merged.sh [build-dir]
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2 --target genmidi mergedpeak >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-6s %9s %6s %10s %8s %8s %8s %8s %8s\n' input MB tracks events kB@25% kB@50% kB@75% kB@100% peak_kB
for kind in band dense long; do
  "$build/bench/genmidi" "$kind" "$work/$kind.mid"
  printf '%-6s ' "$kind"
  "$build/bench/mergedpeak" "$work/$kind.mid"
done
