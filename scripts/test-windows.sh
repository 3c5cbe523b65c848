#!/usr/bin/env bash
# Cross-builds the Windows module (Merivane.aex) and its tests with MinGW-w64
# into build-windows/, and runs the tests under Wine without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=OFF -DMV_PTX=ON
cmake --build "$build" -j2 --target mv_windows_check

# The module exports its two entry points and nothing else.
exports=$(x86_64-w64-mingw32-objdump -p "$build/module/Merivane.aex" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 {print $NF}' | sort | tr '\n' ' ')
if [ "$exports" != "EffectMain PluginDataEntryFunction2 " ]; then
  echo "Merivane.aex exports: $exports" >&2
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
