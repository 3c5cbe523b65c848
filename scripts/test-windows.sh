#!/usr/bin/env bash
# Cross-builds the Windows module (Merivane.aex), the OpenFX bundle's Win64
# binary and their tests with MinGW-w64 into build-windows/, and runs the
# tests under Wine without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=OFF -DMV_PTX=ON
cmake --build "$build" -j"$(getconf _NPROCESSORS_ONLN)" --target mv_windows_check

# A Windows binary's exports, sorted, one space after each.
exports_of() {
  x86_64-w64-mingw32-objdump -p "$1" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 {print $NF}' | sort | tr '\n' ' '
}

# The module and the OpenFX bundle's binary export their two entry points
# and nothing else.
ofx="$build/ofx/Merivane.ofx.bundle/Contents/Win64/Merivane.ofx"
for pair in "$build/module/Merivane.aex:EffectMain PluginDataEntryFunction2 " \
            "$ofx:OfxGetNumberOfPlugins OfxGetPlugin "; do
  file=${pair%%:*}
  exports=$(exports_of "$file")
  if [ "$exports" != "${pair#*:}" ]; then
    echo "$(basename "$file") exports: $exports" >&2
    exit 1
  fi
done
# Only system DLLs: the C++ runtime is linked in.
if x86_64-w64-mingw32-objdump -p "$ofx" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
  echo "Merivane.ofx (Win64) needs a MinGW runtime DLL" >&2
  exit 1
fi

export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: the prefix is made quickly and nothing is downloaded.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export MV_EXPECTED_PROCESSORS
MV_EXPECTED_PROCESSORS=$(getconf _NPROCESSORS_ONLN)
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || wine=wine
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot >/dev/null 2>&1
# No Windows test found is a failure, not a pass.
ctest --test-dir "$build" --output-on-failure -j2 --no-tests=error -R '^windows\.'
