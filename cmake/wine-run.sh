#!/bin/sh
# Runs a Windows program under Wine for the tests, in the prefix that WINEPREFIX names: the tests
# give each program a prefix in the build folder, never one shared by every build on the machine.
# The test run keeps the prefix's server and services running (cmake/wine-prefix.sh). Without it
# (the build lists the cases of each test program; a test program run by hand) the prefix is made
# here once, under a lock, since programs start in parallel, and a server that stays for a minute
# is started, with the services on streams of nobody's: Debian's own server would end between two
# programs and kill one that starts meanwhile, and services started by a program hold its output
# open.
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run.sh: WINEPREFIX is not set (the tests set it to a prefix in the build folder," \
        "e.g. build/windows/wineprefix)" >&2
    exit 2
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$(dirname "$WINEPREFIX")"
# wineserver -p60 answers 2 where the prefix's server runs already. The server and the services
# must not hold the lock (-o): they outlive this program.
flock -o "$WINEPREFIX.lock" sh -c '
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i
        wineserver -w
    fi
    if wineserver -p60; then
        wine cmd /c exit
    fi' </dev/null >/dev/null 2>&1
exec wine "$@"
