#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays the regression inputs and
# the seeds, then fuzzes each target for a bounded time from a copy of the
# seeds. Fails on any crash, leak, timeout or out-of-memory artifact. The
# targets' own output (the converter's messages) is dropped: -close_fd_mask.
#   fuzz/run.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
cxx=$(command -v clang++ || command -v clang++-14) || { echo "fuzz/run.sh needs clang++ (clang-14, libclang-rt-14-dev)" >&2; exit 1; }
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER="$cxx" \
  -DSMFKIT_FUZZ=ON -DSMFKIT_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

targets=$(cd "$build/fuzz" && ls fuzz_* | grep -v '\.' || true)
[ -n "$targets" ] || { echo "no fuzz targets built" >&2; exit 1; }

for target in $targets; do
  echo "== replay $target"
  inputs=$(find fuzz/regress fuzz/seeds -type f ! -name '.*')
  # shellcheck disable=SC2086
  "$build/fuzz/$target" -runs=1 -close_fd_mask=3 $inputs
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in $targets; do
  echo "== fuzz $target for ${seconds}s"
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp fuzz/seeds/* "$work/$target/corpus/"
  status=0
  "$build/fuzz/$target" "$work/$target/corpus" -dict=fuzz/midi.dict \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -close_fd_mask=3 -artifact_prefix="$work/$target/artifacts/" -print_final_stats=1 2>"$work/$target/log" || status=$?
  tail -n 15 "$work/$target/log"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    echo "fuzz target $target failed (status $status); artifacts:" >&2
    ls -l "$work/$target/artifacts" >&2
    for f in "$work/$target/artifacts"/*; do [ -f "$f" ] && od -A d -t x1 "$f" | head -20 >&2; done
    exit 1
  fi
done
echo "fuzzing passed"
