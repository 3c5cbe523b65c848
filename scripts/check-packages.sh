#!/usr/bin/env bash
# Checks the packages scripts/package.sh made: their contents, the exports of
# the Windows module, that the .deb installs on this Debian and the installed
# command line renders the installed sample scene, that the zip's module is
# the tested one and renders under Wine, and that the modules build
# reproducibly (two builds of this commit in other folders, same bytes).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(Merivane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
pkg=out/packages
tgz=$pkg/merivane-$version-linux-x86_64.tar.gz
deb=$pkg/merivane_${version}_amd64.deb
zip=$pkg/Merivane-$version-win64.zip
fail() { echo "check-packages: $*" >&2; exit 1; }

expect_files() {  # listing, then the paths it must hold
  local listing=$1; shift
  for f in "$@"; do
    grep -qx -- "$f" <<<"$listing" || fail "missing $f"
  done
}
linux_files=(bin/merivane lib/merivane/Merivane.so lib/merivane/Merivane.pipl
             share/merivane/samples/scene.json share/merivane/samples/astronaut.png
             share/man/man1/merivane.1 share/doc/merivane/CHANGELOG.md
             OFX/Plugins/Merivane.ofx.bundle/Contents/Linux-x86-64/Merivane.ofx
             OFX/Plugins/Merivane.ofx.bundle/Contents/Resources/example.ardenfold.Merivane.png
             share/doc/merivane/OPENFX-LICENSE.md)
if [ -x build-package/tools/merivane-studio ]; then linux_files+=(bin/merivane-studio); fi

echo "== contents"
expect_files "$(tar tzf "$tgz" | sed 's|^[^/]*/||')" "${linux_files[@]}"
expect_files "$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./usr/||')" "${linux_files[@]}"
win_ofx=OFX/Merivane.ofx.bundle/Contents/Win64/Merivane.ofx
expect_files "$(unzip -Z1 "$zip")" Merivane.aex INSTALL.txt THIRD-PARTY-NOTICES.txt "$win_ofx" \
  OFX/Merivane.ofx.bundle/Contents/Resources/example.ardenfold.Merivane.png

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== the OpenFX plug-in"
tar xzf "$tgz" -C "$work"
ofx=$(find "$work" -path '*/OFX/Plugins/Merivane.ofx.bundle/Contents/Linux-x86-64/Merivane.ofx' | head -n 1)
[ -n "$ofx" ] || fail "no Merivane.ofx in the .tar.gz"
ofx_exports=$(nm -D --defined-only "$ofx" | awk '{print $NF}' | sort | tr '\n' ' ')
[ "$ofx_exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] || fail "Merivane.ofx exports: $ofx_exports"
if objdump -p "$ofx" | grep -q 'NEEDED.*libstdc++'; then fail "Merivane.ofx needs a shared libstdc++"; fi
rm -rf "$work"/merivane-*
unzip -q "$zip" -d "$work/win"
win_exports() {  # the names a Windows binary exports, sorted, on one line
  x86_64-w64-mingw32-objdump -p "$1" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 {print $NF}' | sort | tr '\n' ' '
}
exports=$(win_exports "$work/win/Merivane.aex")
[ "$exports" = "EffectMain PluginDataEntryFunction2 " ] || fail "Merivane.aex exports: $exports"
exports=$(win_exports "$work/win/$win_ofx")
[ "$exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] || fail "the Win64 Merivane.ofx exports: $exports"
cmp "$work/win/$win_ofx" "build-windows/ofx/Merivane.ofx.bundle/Contents/Win64/Merivane.ofx" ||
  fail "the zip's OpenFX binary is not the tested one"
grep -q "version $version" "$work/win/INSTALL.txt" || fail "INSTALL.txt does not name version $version"
grep -q "OpenFX plug-in support library" "$work/win/THIRD-PARTY-NOTICES.txt" ||
  fail "THIRD-PARTY-NOTICES.txt lacks the OpenFX licence"
cmp "$work/win/Merivane.aex" build-windows/module/Merivane.aex || fail "the zip's module is not the tested one"

echo "== the .deb on this machine"
apt-get install --simulate -qq "./$deb" >/dev/null || fail "the .deb's dependencies do not resolve"
apt-get install -y -qq "./$deb" >/dev/null
(
  cd "$work"
  [ "$(merivane --version)" = "merivane $version" ] || fail "merivane --version: $(merivane --version)"
  merivane render /usr/share/merivane/samples/scene.json -o "$work/frames" --frames 0-1 >/dev/null
  [ -s "$work/frames/frame_0001.png" ] || fail "the installed merivane rendered nothing"
  man -w merivane >/dev/null || fail "no man page"
)
dpkg -r merivane >/dev/null

echo "== the zip's module under Wine"
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# The test programs are built here too: after package.sh alone, build-windows
# holds only the module and the plug-in.
cmake --build build-windows -j2 --target mv_windows_headless_tests mv_windows_planning_tests >/dev/null
MV_MODULE="Z:$work/win/Merivane.aex" ctest --test-dir build-windows --output-on-failure -R '^windows\.(headless|planning)$'

echo "== reproducible modules"
for n in 1 2; do
  cmake -S . -B "$work/repro$n/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF \
    -DMV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$work/repro$n/linux" --target Merivane >/dev/null
  cmake -S . -B "$work/repro$n/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=OFF -DMV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/repro$n/win" --target Merivane >/dev/null
done
for f in linux/module/Merivane.so linux/module/Merivane.pipl win/module/Merivane.aex; do
  cmp "$work/repro1/$f" "$work/repro2/$f" || fail "$f differs between two builds of the same commit"
done
cmp "$work/repro1/linux/module/Merivane.so" build-package/module/Merivane.so ||
  fail "Merivane.so depends on the folder it was built in"
echo "packages checked"
