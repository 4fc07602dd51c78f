#!/bin/sh
# Installs what is missing, builds the Linux preset, and does the user's job on the host's sample
# project: registers a TRIQ Engineer installation, then runs "Open in TRIQ Engineer..." twice in the
# substitute host. The first run meets the missing translator, answers the warning with "TRIQ
# Engineer Export Settings..." and picks a translator; the second exports the model and starts TRIQ
# Engineer, whose summary is printed at the end.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux

bin="$(pwd)/build/linux/bin"
demo="$(pwd)/build/demo"
rm -rf "$demo"
mkdir -p "$demo/TRIQ Engineer" "$demo/exchange"
cp "$bin/TriqEngineer.exe" "$demo/TRIQ Engineer/TriqEngineer.exe"
cat > "$demo/machine.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\2.0]
"InstallDir"="$demo/TRIQ Engineer"
REG
cat > "$demo/first-run.txt" <<'SCRIPT'
# No translator is stored in the project yet: take the way to the export settings.
alert "TRIQ Engineer Export Settings..."
dialog 7001 "TRIQ Engineer Export Settings"
  expect popup 4 selected "Select translator"
  select 4 #2
  click "OK"
SCRIPT
cat > "$demo/second-run.txt" <<'SCRIPT'
dialog 7000 "Information"
  click "OK"
SCRIPT

export TRIQ_ENGINEER_LOG="$demo/triq-engineer-starts.log"
run_host() {
    "$bin/addon-host" --registry "$demo/machine.reg" --user-registry "$demo/user.reg" \
        --project "$demo/house.project" --exchange-folder "$demo/exchange" --script "$1" \
        "$bin/TriqAddOn.apx" "Open in TRIQ Engineer..."
}

echo "=== First run: no translator chosen yet"
run_host "$demo/first-run.txt"
echo
echo "=== Second run: export and open in TRIQ Engineer"
run_host "$demo/second-run.txt"

# The host does not wait for the program it started.
for _ in $(seq 1 100); do
    [ -s "$TRIQ_ENGINEER_LOG" ] && break
    sleep 0.1
done
echo
echo "=== TRIQ Engineer was started with:"
/usr/bin/python3 - "$TRIQ_ENGINEER_LOG" <<'PY'
import json, sys
start = json.loads(open(sys.argv[1], encoding="utf-8").read().splitlines()[-1])
print("  arguments:", start["args"])
summary = start.get("summary", {})
for key in ("file", "safVersion", "translator", "sheets", "materials", "crossSections", "nodes", "members"):
    print(f"  {key}: {summary.get(key)}")
PY
echo
echo "The same by hand, with you in the dialogs:"
echo "  $bin/addon-host --interactive --registry $demo/machine.reg --project $demo/house.project \\"
echo "      $bin/TriqAddOn.apx \"Open in TRIQ Engineer...\""
