#!/bin/sh
# The main job on a fresh Debian 12 machine (as root): installs only what the Linux build needs,
# builds the add-on and the substitute host kit without the tests (preset "demo"), then runs
# "Open in TRIQ Engineer..." twice on the host's sample project. The first run meets the missing
# translator and answers the warning with the export settings, where a translator is picked; the
# second exports the model and starts TRIQ Engineer, whose summary ends the output. The tools'
# own output goes to build/demo.log.
set -eu
case "${1:-}" in
-h | --help)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
"") ;;
*)
    echo "demo.sh: unknown option $1 (accepts --help)" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.."
root="$(pwd)"
mkdir -p build
log="$root/build/demo.log"
: >"$log"
fail() {
    tail -n 40 "$log" >&2
    echo "demo.sh: $1 failed; the whole output is in build/demo.log" >&2
    exit 1
}

scripts/install-deps.sh --demo --log "$log"
echo "Configuring the Linux build without tests"
cmake --preset demo >>"$log" 2>&1 || fail "configuring"

# One progress line on a terminal, one summary line elsewhere.
status="$root/build/demo.status"
terminal=0
[ -t 1 ] && terminal=1
{
    cmake --build --preset demo 2>&1
    echo $? >"$status"
} | tee -a "$log" | awk -v terminal="$terminal" '
    /^\[[0-9]+\/[0-9]+\]/ {
        split(substr($1, 2, length($1) - 2), step, "/")
        done = step[1]; total = step[2]
        if (terminal) { printf "\rBuilding: step %d of %d", done, total; fflush() }
    }
    END {
        if (terminal && total) printf "\r"
        if (total) printf "Built: %d steps\n", total; else print "Built: up to date"
    }'
[ "$(cat "$status")" = 0 ] || fail "the build"

bin="$root/build/demo/bin"
demo="$root/build/demo-run"
rm -rf "$demo"
mkdir -p "$demo/TRIQ Engineer" "$demo/exchange"
cp "$bin/TriqEngineer.exe" "$demo/TRIQ Engineer/TriqEngineer.exe"
cat >"$demo/machine.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\2.0]
"InstallDir"="$demo/TRIQ Engineer"
REG

export TRIQ_ENGINEER_LOG="$demo/triq-engineer-starts.log"
# Prints the dialogs the run showed and the host's verdict; the rest goes to the log.
run_host() {
    echo "$1"
    if ! "$bin/addon-host" --registry "$demo/machine.reg" --user-registry "$demo/user.reg" \
        --project "$demo/house.project" --exchange-folder "$demo/exchange" --script "$2" \
        --transcript "$demo/transcript.txt" "$bin/TriqAddOn.apx" "Open in TRIQ Engineer..." >>"$log" 2>&1; then
        fail "the host run"
    fi
    grep -E '^(alert|dialog|closed)' "$demo/transcript.txt" | sed 's/^/  /'
    grep -E '^host: validation' "$log" | tail -n 1 | sed 's/^/  /'
}
run_host "First run of \"Open in TRIQ Engineer...\": no translator chosen yet" "$root/scripts/scenarios/first-run.txt"
run_host "Second run: the model is exported and TRIQ Engineer started on it" "$root/scripts/scenarios/second-run.txt"

# The host does not wait for the program it started.
for _ in $(seq 1 100); do
    [ -s "$TRIQ_ENGINEER_LOG" ] && break
    sleep 0.1
done
[ -s "$TRIQ_ENGINEER_LOG" ] || fail "starting TRIQ Engineer"
python3 - "$TRIQ_ENGINEER_LOG" <<'PY'
import json, sys
start = json.loads(open(sys.argv[1], encoding="utf-8").read().splitlines()[-1])
summary = start.get("summary", {})
print("TRIQ Engineer opened", summary.get("file"))
print("  SAF version %s, translator %s" % (summary.get("safVersion"), summary.get("translator")))
print("  sheets:", ", ".join(summary.get("sheets", [])))
print("  %s materials, %s cross-sections, %s nodes, %s members" % (
    summary.get("materials"), summary.get("crossSections"), summary.get("nodes"), summary.get("members")))
PY
echo "The same by hand, with you in the dialogs:"
echo "  $bin/addon-host --interactive --registry $demo/machine.reg --project $demo/house.project \\"
echo "      $bin/TriqAddOn.apx \"Open in TRIQ Engineer...\""
