#!/bin/sh
# Runs a Windows program under Wine for the tests. The first Wine process of a prefix starts
# background services that inherit its standard streams; starting them here, detached from our
# streams, keeps later test processes from waiting on them.
: "${WINEPREFIX:=${TRIQ_WINEPREFIX:-$HOME/.wine-triq-tests}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine cmd /c exit </dev/null >/dev/null 2>&1
exec wine "$@"
