#!/bin/sh
# Runs a Windows program under Wine for the tests, in the prefix that WINEPREFIX names: the tests
# give each program a prefix in the build folder, never one shared by every build on the machine.
# The test run keeps the prefix's server and services running (cmake/wine-prefix.sh); without it
# (a test program run by hand) the prefix is made here once, under a lock, since programs start in
# parallel.
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run.sh: WINEPREFIX is not set (the tests set it to a prefix in the build folder," \
        "e.g. build/windows/wineprefix)" >&2
    exit 2
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i' </dev/null >/dev/null 2>&1
fi
exec wine "$@"
