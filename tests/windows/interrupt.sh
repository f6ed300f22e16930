#!/usr/bin/env bash
# Ctrl-C in the middle of a conversion, under wine: the console event that
# wine makes of SIGINT must leave the old destination as it was and no
# temporary file behind.
#   interrupt.sh WINE SMFLAT_EXE WORKDIR
# Exit 77 (skipped) when the conversion could not be caught running. The
# file names are the test's own: the signal goes to the process found by its
# command line, and other tests run the program at the same time.
set -u
wine=$1 exe=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# Two tracks of 3,000,000 notes: long enough to be caught running.
python3 - <<'PY' || exit 77
import struct
notes = b'\x01\x90\x3c\x40' * 3000000 + b'\x00\xff\x2f\x00'
track = b'MTrk' + struct.pack('>I', len(notes)) + notes
open('interrupted.mid', 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 1, 2, 96) + track + track)
PY
printf 'old' >kept.mid
WINEDEBUG=-all "$wine" "$exe" -quiet interrupted.mid kept.mid >log 2>&1 &
runner=$!
temp=
for _ in $(seq 1 600); do
  temp=$(ls -A | grep '^\.smflat-' || true)
  [ -n "$temp" ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$temp" ] || ! kill -INT $(pgrep -f "smflat.exe -quiet interrupted.mid kept.mid") 2>/dev/null; then
  wait "$runner"
  echo "the conversion was not caught running"
  exit 77
fi
wait "$runner"
status=0
if [ "$(cat kept.mid)" != old ]; then
  echo "the destination changed: $(head -c 16 kept.mid | od -An -tx1)"
  status=1
fi
left=$(ls -A | grep '^\.smflat-' || true)
if [ -n "$left" ]; then
  echo "a temporary file is left: $left"
  status=1
fi
exit $status
