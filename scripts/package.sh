#!/usr/bin/env bash
# Makes the release packages in out/packages/: merivane-<version>-linux-x86_64.tar.gz,
# merivane_<version>_amd64.deb and Merivane-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

# One version: the project's VERSION; the change log's top entry must name it.
version=$(sed -n 's/^project(Merivane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
top=$(sed -n 's/^## \([0-9][0-9.]*\).*/\1/p' CHANGELOG.md | head -n 1)
if [ -z "$version" ] || [ "$top" != "$version" ]; then
  echo "package: CHANGELOG.md's top entry is '$top' but the build's version is '$version'" >&2
  exit 1
fi

# Shipped modules always carry the PTX image (MV_PTX=ON fails without clang).
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF -DMV_PTX=ON
cmake --build build-package
(cd build-package && cpack)

# The Windows module and the OpenFX bundle's Windows binary, from the same
# configuration the Windows tests use.
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=OFF -DMV_PTX=ON
cmake --build build-windows -j2 --target Merivane Merivane_ofx
(cd build-windows && cpack)

mkdir -p out/packages
cp "build-package/merivane-$version-linux-x86_64.tar.gz" "build-package/merivane_${version}_amd64.deb" \
   "build-windows/Merivane-$version-win64.zip" out/packages/
ls -l out/packages
