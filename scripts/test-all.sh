#!/bin/sh
# Installs what is missing, builds both platforms, runs every test (Linux natively, Windows
# (MinGW-w64 cross build) under Wine, in Wine prefixes of the build's own) and makes both packages;
# then runs the Linux suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and each
# fuzz target for a fixed number of runs from a fixed seed. Every step runs even when an earlier
# one failed (a step whose build failed is not tested); at the end the failed steps are listed.
set -u
case "${1:-}" in
-h | --help)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
"") ;;
*)
    echo "test-all.sh: unknown option $1 (accepts --help)" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.." || exit 1

failed=""
started=$(date +%s)
timings=""
# step NAME COMMAND...: runs COMMAND, notes NAME and its wall time, and whether it failed.
step() {
    name=$1
    shift
    echo "==> $name: $*"
    step_start=$(date +%s)
    if "$@"; then
        result=ok
    else
        result=FAILED
        failed="$failed $name"
    fi
    timings="$timings
  $(printf '%-24s %-6s %5ss' "$name" "$result" $(($(date +%s) - step_start)))"
    [ "$result" = ok ]
}
# platform PRESET TEST-PRESET PACKAGE: configure, build, test (and package) one preset; the tests and
# the package need the build.
platform() {
    step "$1.configure" cmake --preset "$1" || return
    step "$1.build" cmake --build --preset "$1" || return
    step "$1.test" ctest --preset "$2"
    if [ "$3" = package ]; then
        step "$1.package" cmake --build --preset "$1" --target package
    fi
}

step install-deps scripts/install-deps.sh
platform linux linux package
platform windows windows package
platform linux-asan linux-asan no-package
platform linux-fuzz linux-fuzz no-package

echo
echo "test-all.sh: steps and wall times (total $(($(date +%s) - started))s):$timings"
if [ -n "$failed" ]; then
    echo "test-all.sh: FAILED:$failed" >&2
    exit 1
fi
echo "test-all.sh: every step passed"
