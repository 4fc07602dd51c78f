#!/bin/sh
# Installs what is missing on Debian 12 (run as root): everything the builds and the tests of both
# platforms need, or with --demo only what the Linux build of the add-on and its host kit needs.
#
#   scripts/install-deps.sh [--demo] [--log FILE]
#
# --log FILE appends apt-get's output to FILE instead of showing it (on failure its end is shown).
set -eu
# The Linux build without tests; scripts/demo.sh reads the start log with python3.
demo_packages="cmake ninja-build g++ binutils zlib1g-dev python3"
# The tests, the Windows build and its runs under Wine, the sanitizer and fuzz builds, and the
# Debian package (dpkg-dev's dpkg-shlibdeps finds its dependencies).
test_packages="libgtest-dev libgmock-dev googletest \
g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
wine wine64 python3-openpyxl libz-mingw-w64-dev valgrind libbenchmark-dev xvfb xauth \
clang libfuzzer-14-dev libclang-rt-14-dev dpkg-dev"

packages="$demo_packages $test_packages"
log=""
while [ $# -gt 0 ]; do
    case "$1" in
    --demo) packages="$demo_packages" ;;
    --log)
        [ $# -ge 2 ] || { echo "install-deps.sh: --log needs a file" >&2; exit 2; }
        log="$2"
        shift
        ;;
    -h | --help)
        sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "install-deps.sh: unknown option $1 (accepts --demo, --log FILE, --help)" >&2
        exit 2
        ;;
    esac
    shift
done

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -n "$missing" ] || exit 0
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
install() {
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
}
if [ -z "$log" ]; then
    install
elif ! install >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "install-deps.sh: apt-get failed; its output is in $log" >&2
    exit 1
fi
