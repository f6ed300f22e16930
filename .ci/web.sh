#!/usr/bin/env bash
# CI: the browser page, built with emscripten and tested in chromium against
# the native smflat of the normal build (build/, made by .ci/run before).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v emcmake >/dev/null || need+=(emscripten)
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${need[@]}"
fi
# Debian's emscripten finds its node modules (acorn) only through NODE_PATH
# when the node on PATH is not Debian's own.
if [ -z "${NODE_PATH:-}" ]; then
  for folder in /usr/share/nodejs /usr/lib/nodejs; do
    if [ -e "$folder/acorn" ]; then
      export NODE_PATH=$folder
      break
    fi
  done
fi

(cd web && npm ci --no-audit --no-fund)
[ -x build/smflat/smflat ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j "$(nproc)"; }
emcmake cmake -S . -B build-web -DSMFLAT_NATIVE="$PWD/build/smflat/smflat"
cmake --build build-web -j "$(nproc)"
ctest --test-dir build-web --output-on-failure --no-tests=error
