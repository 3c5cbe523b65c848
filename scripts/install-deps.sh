#!/usr/bin/env bash
# Installs what the build, the tools, the tests and the benchmarks use.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang-14 clang lld libclang-rt-14-dev        # OpenCL C checks, PTX, sanitizers, libFuzzer
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev               # JSON documents, the command line (header-only)
  libopenimageio-dev openimageio-tools          # images in and out
  libcairo2-dev libpango1.0-dev fonts-dejavu-core  # overlay drawings, the controls' pictures, the DRAWBOT host
  qt6-base-dev                                  # merivane-studio and its offscreen tests
  libopencv-dev                                 # benchmark peer only
  ocl-icd-libopencl1 ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd clinfo
  g++-mingw-w64-x86-64-posix wine64             # the Windows module and its tests
  binutils file unzip zip                       # packages and their checks
  libosmesa6-dev                                # the OpenFX test host's OpenGL viewer (off-screen)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
for p in "${missing[@]}"; do
  echo "installing $p"
done
# The package manager's output is shown only when it fails.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps.sh: the package manager failed (its output is above)" >&2
  exit 1
fi
