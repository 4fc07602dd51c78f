#!/bin/sh
# Refreshes the pictures in docs/dialogs/: builds the Windows preset, plays the demo's scenarios in
# the substitute host under Wine with every dialog and alert a real window on a virtual X display
# (xvfb-run), at 96 and at 144 DPI, and keeps the pictures that the window driver writes.
set -eu
case "${1:-}" in
--help | -h)
    sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'
    echo "Usage: scripts/dialog-pictures.sh"
    exit 0
    ;;
--on-display) ;;
"")
    cd "$(dirname "$0")/.."
    scripts/install-deps.sh
    cmake --preset windows
    cmake --build --preset windows
    # Every Wine process of the prefix must see the one display: run the rest on it.
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$(pwd)/scripts/dialog-pictures.sh" --on-display
    ;;
*)
    echo "dialog-pictures.sh: unknown argument $1 (see --help)" >&2
    exit 2
    ;;
esac

cd "$(dirname "$0")/.."
root="$(pwd)"
bin="$root/build/windows/bin"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine programs start through the tests' launcher (address randomization off: see cmake/wine-run.sh).
wine_run() { sh "$root/cmake/wine-run.sh" "$@"; }
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# make_pictures DPI FOLDER: the three runs in a prefix of their own whose display has DPI (Wine's
# LogPixels, read by each Wine process as it starts), their pictures under FOLDER.
make_pictures() {
    dpi="$1"
    work="$2"
    export WINEPREFIX="$root/build/windows/wineprefix-pictures-$dpi"
    rm -rf "$work"
    mkdir -p "$work/TRIQ Engineer" "$work/exchange" "$work/first-run" "$work/second-run" "$work/widened"
    cp "$bin/TriqEngineer.exe" "$work/TRIQ Engineer/TriqEngineer.exe"
    wineserver -k 2>/dev/null || true
    wine_run cmd /c exit </dev/null >/dev/null 2>&1 # makes the prefix
    # Xvfb has no window manager: Wine draws the windows' frames itself.
    wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
    wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    # Wine's own fonts (Debian's fonts-wine), which Debian's Wine does not look for where they
    # are: Marlett draws the frame's buttons, Tahoma is the dialog font.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    wine_run reg delete 'HKCU\Software\AddOnHost' /f >/dev/null 2>&1 || true
    wine_run reg add 'HKLM\SOFTWARE\TRIQ\Installer\TriqEngineer\2.0' /v InstallDir \
        /d "$(windows_path "$work/TRIQ Engineer")" /f >/dev/null
    wineserver -k 2>/dev/null || true # the next processes start at the new resolution

    run_host() { # scenario, command
        TRIQ_ENGINEER_LOG="$(windows_path "$work/triq-engineer-starts.log")" wine_run "$bin/addon-host.exe" \
            --windows --pictures "$(windows_path "$work/$1")" --script "$(windows_path "$root/scripts/scenarios/$1.txt")" \
            --project "$(windows_path "$work/house.project")" --exchange-folder "$(windows_path "$work/exchange")" \
            --transcript "$(windows_path "$work/$1-transcript.txt")" "$(windows_path "$bin/TriqAddOn.apx")" "$2" \
            >"$work/$1-output.txt" 2>&1 || {
            echo "dialog-pictures.sh: the $1 run at $dpi DPI failed:" >&2
            cat "$work/$1-output.txt" >&2
            exit 1
        }
    }
    run_host first-run "Open in TRIQ Engineer..."
    run_host second-run "Open in TRIQ Engineer..."
    run_host widened "TRIQ Engineer Export Settings..."
    wineserver -k 2>/dev/null || true
}

pictures="$root/docs/dialogs"
mkdir -p "$pictures"
for dpi in 96 144; do
    # Made twice: a picture that differs between the runs is not kept.
    make_pictures "$dpi" "$root/build/dialog-pictures/$dpi-again"
    make_pictures "$dpi" "$root/build/dialog-pictures/$dpi"
    work="$root/build/dialog-pictures/$dpi"
    for picture in "$work"/*/*.png; do
        cmp -s "$picture" "$work-again/${picture#"$work"/}" || {
            echo "dialog-pictures.sh: ${picture#"$work"/} at $dpi DPI differs between two runs" >&2
            exit 1
        }
    done
    suffix=""
    [ "$dpi" = 96 ] || suffix="-${dpi}dpi"
    cp "$work/first-run/alert-warning-shown.png" "$pictures/translator-warning$suffix.png"
    cp "$work/first-run/dialog-7001-shown.png" "$pictures/export-settings$suffix.png"
    cp "$work/first-run/dialog-7001-closing.png" "$pictures/export-settings-chosen$suffix.png"
    cp "$work/widened/dialog-7001-closing.png" "$pictures/export-settings-widened$suffix.png"
    cp "$work/second-run/dialog-7000-shown.png" "$pictures/information$suffix.png"
done
echo "Pictures refreshed in docs/dialogs/:"
ls "$pictures"
