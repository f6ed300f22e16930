#!/usr/bin/env bash
# Converts each generated input (band in 1, 4, 16, 64, 128 and 255 tracks,
# where band itself has 16, then dense and long) and prints, per input, the
# median wall time, the paired ratios to the reference programs given, the
# bytes read from the source per input byte and the read calls per 16 KB of
# input (both from strace, when it is there), and the peak resident memory.
# The references are any commands taking IN OUT, such as minimal in-memory
# merges with a linear scan and with a heap; a ratio is printed only for
# those given. Each reference and the converter run in turn, and each ratio
# is the median of the ratios of the runs paired that way. Configures and
# builds the tools in build-dir first. With -x the converter runs with -exact.
#   bench/floors.sh [-x] [-l 'LINEAR'] [-h 'HEAP'] [build-dir] [runs]
# or with the references in SMFLAT_FLOOR_LINEAR and SMFLAT_FLOOR_HEAP.
set -euo pipefail
linear=${SMFLAT_FLOOR_LINEAR:-}
heap=${SMFLAT_FLOOR_HEAP:-}
options=(-quiet)
while getopts "xl:h:" option; do
  case $option in
    x) options=(-quiet -exact) ;;
    l) linear=$OPTARG ;;
    h) heap=$OPTARG ;;
    *) echo "usage: bench/floors.sh [-x] [-l 'LINEAR'] [-h 'HEAP'] [build-dir] [runs]" >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build}
runs=${2:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j --target smflat genmidi >/dev/null
smflat=$build/smflat/smflat
genmidi=$build/bench/genmidi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/common.sh"
run() {
  local words
  read -ra words <<<"$1"
  shift
  "${words[@]}" "$@"
}
# "BYTES CALLS": what the converter read from the source, from strace's record
# of the reads of every descriptor the source was opened as.
reads() {
  strace -f -e trace=openat,read,pread64 -o "$work/trace" "$smflat" "${options[@]}" "$1" "$work/out.mid" >/dev/null 2>&1 || true
  awk -v src="$1" '
    /openat\(/ && index($0, "\"" src "\"") { split($0, r, "= "); fds[r[2] + 0] = 1; next }
    /(read|pread64)\(/ {
      fd = $0; sub(/^[0-9 ]*(read|pread64)\(/, "", fd); sub(/,.*/, "", fd)
      if ((fd + 0) in fds) { split($0, r, "= "); if (r[2] + 0 > 0) bytes += r[2]; calls++ }
    }
    END { printf "%d %d\n", bytes, calls }' "$work/trace"
}

[ -n "$linear" ] && echo "linear: $linear"
[ -n "$heap" ] && echo "heap:   $heap"
command -v strace >/dev/null || echo "strace not found: no read figures"
printf '%-8s %9s %9s %8s %8s %10s %10s %8s\n' input MB median_s x_linear x_heap read/byte calls/16K peak_MB
inputs=("band 1" "band 4" "band 16" "band 64" "band 128" "band 255" "dense" "long")
for input in "${inputs[@]}"; do
  read -ra args <<<"$input"
  name=${args[0]}${args[1]:-}
  src=$work/$name.mid
  "$genmidi" "${args[0]}" "$src" ${args[1]:+"${args[1]}"}
  bytes=$(stat -c %s "$src")
  : >"$work/t.smflat"; : >"$work/t.linear"; : >"$work/t.heap"
  for ((i = 0; i < runs; i++)); do
    [ -n "$linear" ] && timed run "$linear" "$src" "$work/ref.mid" >>"$work/t.linear"
    timed "$smflat" "${options[@]}" "$src" "$work/out.mid" >>"$work/t.smflat"
    [ -n "$heap" ] && timed run "$heap" "$src" "$work/ref.mid" >>"$work/t.heap"
  done
  xl=-; xh=-; perbyte=-; per16k=-
  [ -n "$linear" ] && xl=$(printf '%.2f' "$(pairedratio "$work/t.smflat" "$work/t.linear")")
  [ -n "$heap" ] && xh=$(printf '%.2f' "$(pairedratio "$work/t.smflat" "$work/t.heap")")
  if command -v strace >/dev/null; then
    read -r readbytes readcalls < <(reads "$src")
    perbyte=$(awk -v r="$readbytes" -v b="$bytes" 'BEGIN {printf "%.3f", r / b}')
    per16k=$(awk -v c="$readcalls" -v b="$bytes" 'BEGIN {printf "%.2f", c / (b / 16384)}')
  fi
  peak=$(peakkb "$smflat" "${options[@]}" "$src" "$work/out.mid")
  printf '%-8s %9.1f %9.3f %8s %8s %10s %10s %8.1f\n' "$name" "$(awk -v b="$bytes" 'BEGIN {print b / 1e6}')" \
    "$(median <"$work/t.smflat" | awk '{print $1 / 1e9}')" "$xl" "$xh" "$perbyte" "$per16k" \
    "$(awk -v p="$peak" 'BEGIN {print p / 1024}')"
done
