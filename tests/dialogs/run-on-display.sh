#!/bin/sh
# Runs a test program that opens real windows (the emulator, Wine, first) on the virtual X display
# that the test run keeps for the program's Wine prefix (cmake/wine-prefix.sh), since every Wine
# process of a prefix must see the one display: its name is in the file that TRIQ_DISPLAY_FILE
# names, "none" where Xvfb is missing.
#
#   run-on-display.sh EMULATOR PROGRAM [ARGUMENT]...
set -u
display=$(cat "${TRIQ_DISPLAY_FILE:?TRIQ_DISPLAY_FILE names the display file}" 2>/dev/null || echo none)
case "$display" in
:*) ;;
*)
    echo "no X display for Wine's windows (Debian's xvfb; scripts/install-deps.sh installs it)"
    exit 0
    ;;
esac
DISPLAY=$display
export DISPLAY
exec "$@"
