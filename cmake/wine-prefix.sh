#!/bin/sh
# Keeps one Wine server, and the prefix's background services, running for a whole test run.
#
#   wine-prefix.sh start PREFIX [DISPLAY_FILE]
#   wine-prefix.sh stop PREFIX [DISPLAY_FILE]
#
# Debian's wine starts each server with -p0: it ends as soon as no Wine process is left and kills
# whatever still runs two seconds later, and every next start then waits for the restarted services
# to let go of its standard error. With a persistent server, started here before any test, no test
# process is killed that way and no test waits on a restart.
#
# With DISPLAY_FILE the prefix's programs show real windows: a virtual X display (Xvfb) is started
# for them, its name written to DISPLAY_FILE ("none" where Xvfb is missing), and the prefix's desktop
# process started on it, since every window of the prefix is drawn through that one process.
set -eu
usage() {
    echo "usage: wine-prefix.sh start|stop PREFIX [DISPLAY_FILE]" >&2
    exit 2
}
[ $# -ge 2 ] && [ $# -le 3 ] || usage
action=$1
WINEPREFIX=$2
display_file=${3:-}
case "$WINEPREFIX" in
/*) ;;
*)
    echo "wine-prefix.sh: the prefix must be an absolute path: $WINEPREFIX" >&2
    exit 2
    ;;
esac
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
xvfb_pid_file="$display_file.pid"
# Wine programs start through the tests' own launcher, which starts them as the tests do.
wine_run="$(dirname "$0")/wine-run.sh"
step_log="$WINEPREFIX.start.log"

# step WHAT COMMAND...: runs COMMAND on streams of nobody's but a log file (the services that a
# Wine program starts keep its streams) and ends the set-up, naming WHAT and showing the log, when
# it fails.
step() {
    what=$1
    shift
    status=0
    "$@" </dev/null >>"$step_log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
        echo "wine-prefix.sh: $what failed for $WINEPREFIX (exit $status): $*" >&2
        tail -n 20 "$step_log" >&2
        exit 1
    fi
}

stop_display() {
    if [ -n "$display_file" ] && [ -f "$xvfb_pid_file" ]; then
        kill "$(cat "$xvfb_pid_file")" 2>/dev/null || true
        rm -f "$xvfb_pid_file"
    fi
    [ -z "$display_file" ] || rm -f "$display_file"
}

stop_server() {
    # -k kills the server and every program of the prefix (TRIQ Engineers the tests started
    # included); -w returns once the server has gone.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
}

start_display() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo none >"$display_file"
        echo "wine-prefix.sh: Xvfb is missing (Debian's xvfb): tests that need windows are skipped"
        return
    fi
    # -displayfd: Xvfb picks a free display itself and writes its number once it accepts clients,
    # so that builds side by side on one machine never share one.
    number_file="$display_file.number"
    rm -f "$number_file"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$xvfb_pid_file"
    tries=0
    until [ -s "$number_file" ] && grep -q '^[0-9]' "$number_file"; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 "$(cat "$xvfb_pid_file")" 2>/dev/null; then
            echo "wine-prefix.sh: Xvfb did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo ":$(head -n 1 "$number_file")" >"$display_file"
    rm -f "$number_file"
}

case "$action" in
start)
    mkdir -p "$(dirname "$WINEPREFIX")"
    : >"$step_log"
    # The prefix is made first (its server does not start without it; the launcher makes it); then
    # the server that made it, or one left by a run that was interrupted before its clean-up, goes.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        step "making the prefix" sh "$wine_run" cmd /c exit
    fi
    stop_server
    stop_display
    if [ -n "$display_file" ]; then
        # Wine's own fonts (Marlett draws the frame's buttons, Tahoma is the dialog font) in the
        # prefix's font folder: Debian's Wine does not look for them where fonts-wine puts them.
        mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
        for font in /usr/share/wine/fonts/*; do
            [ -e "$font" ] || continue
            [ -e "$WINEPREFIX/drive_c/windows/Fonts/${font##*/}" ] || cp -p "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
        done
        start_display
        if [ "$(cat "$display_file")" != none ]; then
            DISPLAY=$(cat "$display_file")
            export DISPLAY
        fi
    fi
    step "starting the server" wineserver -p
    # The services (and the desktop process) start with the first Wine program and inherit its
    # standard streams: start them here, on streams of nobody's.
    step "starting the services" sh "$wine_run" cmd /c exit
    if [ -n "$display_file" ]; then
        # Xvfb has no window manager: Wine draws the windows' frames itself. The display's
        # resolution is TRIQ_DPI (Wine's LogPixels).
        step "drawing the frames" sh "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f
        step "setting the resolution" sh "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
            /t REG_DWORD /d "${TRIQ_DPI:-96}" /f
        # Both are read by each Wine process as it starts: the server and the services that started
        # before them start again, so that every window of the run sees them.
        stop_server
        step "starting the server again" wineserver -p
        step "starting the services again" sh "$wine_run" cmd /c exit
    fi
    echo "wine-prefix.sh: server and services of $WINEPREFIX running${DISPLAY:+ on display $DISPLAY}"
    ;;
stop)
    stop_server
    stop_display
    echo "wine-prefix.sh: server of $WINEPREFIX stopped"
    ;;
*) usage ;;
esac
