#!/usr/bin/env bash
# CI: the Windows programs, cross-built with mingw-w64 and tested under wine,
# and the packages: the Windows zip, the Debian package (installed, used and
# removed again) and the source archive (built with the README's command).
# Expects the normal build in build/ (.ci/run makes it first).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || need+=(wine64)
[ -e /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${need[@]}"
fi

# A wine of its own for the run, quiet.
export WINEDEBUG=-all
export WINEPREFIX=$root/build-windows/wine
mkdir -p "$WINEPREFIX"

echo "== Windows cross build"
cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-windows -j "$jobs"
for exe in build-windows/smflat/smflat.exe build-windows/tools/*.exe build-windows/examples/*.exe; do
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -i 'DLL Name' | grep -viE 'kernel32|msvcrt|shell32|user32|advapi32'; then
    echo "$exe needs a DLL that Windows does not have" >&2
    exit 1
  fi
done

echo "== the suite under wine"
wineboot -i >/dev/null 2>&1 || true
ctest --test-dir build-windows --output-on-failure -j "$jobs"

echo "== wildcards from cmd.exe: the same bytes as the Linux build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fixtures"
cp examples/band.mid fuzz/seeds/*.mid "$work/fixtures/"
cp examples/band.mid "$work/fixtures/さくら.mid"
cp examples/band.mid "$work/fixtures/Für Elise.mid"
(cd "$work/fixtures" && mkdir linux out && "$root/build/smflat/smflat" -o linux ./*.mid >/dev/null 2>&1 || true)
exe=$(winepath -w "$root/build-windows/smflat/smflat.exe")
(cd "$work/fixtures" && wine cmd /c "$exe -o out *.mid" >"$work/messages" 2>&1 || true)
cat "$work/messages"
diff -r "$work/fixtures/linux" "$work/fixtures/out"
[ "$(ls "$work/fixtures/out" | wc -l)" -eq "$(ls "$work/fixtures/linux" | wc -l)" ]
grep -q '^さくら.mid: converted into out/さくら.mid' "$work/messages"
grep -q '^Für Elise.mid: converted into out/Für Elise.mid' "$work/messages"

echo "== packages"
cmake --build build-windows --target package
unzip -l build-windows/smflat-*-windows-x64.zip
cmake --build build --target package package_source

echo "== the Debian package, installed and removed"
deb=$(ls build/smflat_*_*.deb)
dpkg -i "$deb"
/usr/bin/smflat examples/band.mid "$work/band0.mid"
/usr/bin/smfinfo "$work/band0.mid"
man -w smflat >/dev/null 2>&1 || [ -e /usr/share/man/man1/smflat.1 ]
g++ -std=c++17 tests/package/countnotes.cpp $(pkg-config --cflags --libs smfkit) -o "$work/countnotes"
[ "$("$work/countnotes" "$work/three.mid")" = "notes 3" ]
dpkg -r smflat
[ ! -e /usr/bin/smflat ]

echo "== the source archive, built with the README's first command"
tar -xzf build/smflat-*.tar.gz -C "$work"
(cd "$work"/smflat-*/ && cmake -S . -B build -DSMFKIT_BUILD_TESTS=OFF >/dev/null &&
  cmake --build build -j "$jobs" >/dev/null && build/smflat/smflat examples/band.mid band0.mid &&
  build/tools/smfinfo examples/band.mid band0.mid)
