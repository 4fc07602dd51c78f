#!/usr/bin/python3
"""Runs addon-host with the real add-on under valgrind: a plain run (load, menu, unload) and each of
the two menu commands. Any memory error valgrind reports fails the run.

    valgrind_runs.py --run plain|settings|open --bin DIR

Exit 77 (skipped) when valgrind is not installed. Standard library only.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
MACHINE_REG = ('Windows Registry Editor Version 5.00\n\n'
               '[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\2.0]\n"InstallDir"="%s"\n')
CHOOSE_TRANSLATOR = 'dialog 7001\n  select 4 #2\n  click "OK"\n'
INFORMATION_OK = 'dialog 7000 "Information"\n  click "OK"\n'

# Each run: the scenarios played before it without valgrind, then its own command and scenario.
RUNS = {
    "plain": ([], [], None),
    "settings": ([], ["32500:2"], CHOOSE_TRANSLATOR),
    "open": ([(["32500:2"], CHOOSE_TRANSLATOR)], ["32500:1"], INFORMATION_OK),
}


def host_command(bin_dir, work, commands, scenario, name):
    command = [os.path.join(bin_dir, "addon-host"), "--registry", os.path.join(work, "machine.reg"),
               "--user-registry", os.path.join(work, "user.reg"), "--project", os.path.join(work, "p.proj"),
               "--exchange-folder", os.path.join(work, "exchange"), "--transcript",
               os.path.join(work, name + ".transcript")]
    if scenario is not None:
        path = os.path.join(work, name + ".scenario")
        with open(path, "w", encoding="utf-8") as file:
            file.write(scenario)
        command += ["--script", path]
    return command + [os.path.join(bin_dir, "TriqAddOn.apx")] + commands


def run(command, work):
    environment = dict(os.environ)
    environment["TRIQ_ENGINEER_LOG"] = os.path.join(work, "triq.log")
    return subprocess.run(command, cwd=work, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=600)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--run", choices=sorted(RUNS), required=True)
    parser.add_argument("--bin", required=True, help="the folder of addon-host and TriqAddOn.apx")
    options = parser.parse_args()
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print("valgrind is not installed: skipped")
        return SKIPPED
    options.bin = os.path.abspath(options.bin)
    before, commands, scenario = RUNS[options.run]
    with tempfile.TemporaryDirectory(prefix="host-valgrind-") as work:
        installation = os.path.join(work, "triq")
        os.makedirs(installation)
        os.makedirs(os.path.join(work, "exchange"))
        shutil.copy2(os.path.join(options.bin, "TriqEngineer.exe"), installation)
        with open(os.path.join(work, "machine.reg"), "w", encoding="utf-8") as file:
            file.write(MACHINE_REG % installation)
        for number, (earlier, earlier_scenario) in enumerate(before):
            completed = run(host_command(options.bin, work, earlier, earlier_scenario, "before%d" % number), work)
            if completed.returncode != 0:
                print("the run before failed (exit %d):\n%s" % (
                    completed.returncode, (completed.stdout + completed.stderr).decode("utf-8", "replace")))
                return 1
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "valgrind.supp")
        command = [valgrind, "--error-exitcode=1", "--quiet", "--suppressions=" + suppressions] + host_command(
            options.bin, work, commands, scenario, options.run)
        completed = run(command, work)
        output = (completed.stdout + completed.stderr).decode("utf-8", "replace")
        if completed.returncode != 0 or "host: validation passed" not in output:
            print("%s\nexit %d\n%s" % (" ".join(command), completed.returncode, output))
            return 1
    print("valgrind run %s: clean" % options.run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
