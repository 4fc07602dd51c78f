#!/bin/sh
# Installs what the build and the tests need on Debian 12, when it is missing. Run as root.
set -eu
packages="cmake ninja-build g++ binutils libgtest-dev libgmock-dev googletest \
g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
wine wine64 python3 python3-openpyxl zlib1g-dev libz-mingw-w64-dev valgrind libbenchmark-dev"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
fi
