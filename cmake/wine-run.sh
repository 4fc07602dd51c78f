#!/bin/sh
# Runs a Windows program under Wine for the tests, in the prefix that WINEPREFIX names: the tests
# give each program a prefix in the build folder, never one shared by every build on the machine.
# The test run keeps the prefix's server and services running (cmake/wine-prefix.sh). Without it
# (the build lists the cases of each test program; a test program run by hand) the prefix is made
# here once, under a lock, since programs start in parallel, and a server that stays for a minute
# is started, with the services on streams of nobody's: Debian's own server would end between two
# programs and kill one that starts meanwhile, and services started by a program hold its output
# open.
#
# Every Wine process starts with address randomization off (setarch -R, inherited by the processes
# it starts). Debian's Wine has no preloader: its loader sits at a fixed address below 2 GB and the
# kernel puts the loader's heap anywhere in the gigabyte after it. About one start in 2,500 the heap
# covers the address where Wine must map the memory it shares with its server, and the program ends
# at once with exit 1 and nothing on its streams ("failed to map the shared user data", an error
# that WINEDEBUG=-all hides). Where the system refuses the personality (some containers), Wine runs
# as it is.
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run.sh: WINEPREFIX is not set (the tests set it to a prefix in the build folder," \
        "e.g. build/windows/wineprefix)" >&2
    exit 2
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
fixed_addresses=
if setarch -R true 2>/dev/null; then
    fixed_addresses="setarch -R"
fi
export fixed_addresses
mkdir -p "$(dirname "$WINEPREFIX")"
# wineserver -p60 answers 2 where the prefix's server runs already. The server and the services
# must not hold the lock (-o): they outlive this program.
flock -o "$WINEPREFIX.lock" sh -c '
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        $fixed_addresses wineboot -i
        wineserver -w
    fi
    if wineserver -p60; then
        $fixed_addresses wine cmd /c exit
    fi' </dev/null >/dev/null 2>&1
exec $fixed_addresses wine "$@"
