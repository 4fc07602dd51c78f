#!/bin/sh
# Runs a Windows program under Wine for the tests. The prefix is made once, under a lock, since
# tests start in parallel. The first Wine process of a prefix starts background services that
# inherit its standard streams; starting them here, detached from ours, keeps later test processes
# from waiting on them.
: "${WINEPREFIX:=${HOME}/.wine-triq-tests}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$(dirname "$WINEPREFIX")"
flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i' </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
exec wine "$@"
