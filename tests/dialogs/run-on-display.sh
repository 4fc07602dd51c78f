#!/bin/sh
# Runs a test program that opens real windows (the emulator, Wine, first) on a virtual X display of
# its own. Every Wine process of the prefix must see that display, so the prefix's server is
# stopped before the run and after it.
#
#   run-on-display.sh EMULATOR PROGRAM [ARGUMENT]...
set -u
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is missing (Debian's xvfb; scripts/install-deps.sh installs it)"
    exit 0
fi
wineserver -k 2>/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
