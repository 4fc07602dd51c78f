#!/bin/sh
# Installs what is missing, builds both platforms, runs every test (Linux natively, Windows
# (MinGW-w64 cross build) under Wine, in a Wine prefix of the build's own) and makes both packages;
# then runs the Linux suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and each
# fuzz target for a fixed number of runs from a fixed seed.
set -eu
case "${1:-}" in
-h | --help)
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
"") ;;
*)
    echo "test-all.sh: unknown option $1 (accepts --help)" >&2
    exit 2
    ;;
esac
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

cmake --preset linux-asan
cmake --build --preset linux-asan
ctest --preset linux-asan

cmake --preset linux-fuzz
cmake --build --preset linux-fuzz
ctest --preset linux-fuzz
