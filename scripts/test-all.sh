#!/bin/sh
# Installs what is missing, builds both platforms, runs every test (Linux natively, Windows
# (MinGW-w64 cross build) under Wine, in a Wine prefix of the build's own) and makes both packages.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset linux
cmake --build --preset linux
ctest --preset linux
cmake --build --preset linux --target package

cmake --preset windows
cmake --build --preset windows
WINEPREFIX="$(pwd)/build/windows/wineprefix"
export WINEPREFIX
ctest --preset windows
cmake --build --preset windows --target package
