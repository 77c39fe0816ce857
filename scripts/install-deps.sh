#!/bin/sh
# Installs every Debian package that building, running and testing need, make among them: the
# README's first command runs it before make, on a Debian that has none of them yet.
# Does nothing when all of them are present.
set -eu

PACKAGES="
  cmake ninja-build g++ binutils make pkg-config ccache git clang-format python3
  clang libclang-rt-14-dev llvm lld
  qt6-base-dev qt6-svg-dev libgl-dev libqscintilla2-qt6-dev
  libpugixml-dev zlib1g-dev libtiff-dev libpng-dev python3-tifffile libusb-1.0-0-dev libzip-dev libsodium-dev libudev-dev
  libisal-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  libhdf5-103-1 python3-h5py python3-tables python3-numpy python3-scipy python3-numba python3-multipletau
  libpython3.11 python3.11
  ocl-icd-opencl-dev opencl-clhpp-headers pocl-opencl-icd
  libsdl2-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
# apt-get needs root: a user who is not root goes through sudo, and without sudo is told how to
# run this script as root.
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "Installing packages needs root, and sudo is not installed: run" >&2
  echo "  su -c $0" >&2
  echo "and then this command again as yourself." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
