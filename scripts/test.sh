#!/usr/bin/env bash
# Installs the dependencies, configures, builds everything and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV_PTX=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2
