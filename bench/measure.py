#!/usr/bin/python3
"""Measures the add-on against its floor and the host's save on a large model, in one run:

  - the add-on's load, lifecycle and unload against the empty module with the same libraries
    (bench/fixtures/EmptyAddOn.cpp): instructions under callgrind, and wall time from paired runs
    of addon-host --timing (medians);
  - the add-on's own share of the instructions of a host run of the open command (callgrind);
  - at the 1000x model: the host's peak memory for the open command, the TRIQ Engineer stand-in's
    peak reading the workbook it wrote, and the workbook's size;
  - the workbook benchmarks (WorkbookBench), with the write time's departure from linear from the
    100x to the 1000x model.

    measure.py --bin DIR --bench-bin DIR [--pairs N] [--quick]

Not a test: it prints figures and ratios and fails only when a step cannot be run. Standard library
only (and valgrind).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

OPEN = "Open in TRIQ Engineer..."
SETTINGS = "TRIQ Engineer Export Settings..."
CHOOSE_TRANSLATOR = 'dialog 7001\n  select 4 #3\n  click "OK"\n'
INFORMATION_OK = 'dialog 7000 "Information"\n  click "OK"\n'
# The host's steps that load, drive and unload a module; callgrind counts only inside them.
LIFECYCLE_STEPS = ["Host::AddOnHost::Load(*", "Host::AddOnHost::Initialise(*",
                   "Host::AddOnHost::Release(*", "Host::AddOnHost::Unload(*"]
FRAME_1000X = ("26", "28", "32")  # 25,839 nodes and 73,034 members, as in WorkbookBench


def fail(message):
    sys.exit(f"measure.py: {message}")


class Bench:
    def __init__(self, bin_dir, bench_bin, work):
        self.bin = bin_dir
        self.bench_bin = bench_bin
        self.work = work
        self.host = bin_dir / "addon-host"
        self.addon = bin_dir / "TriqAddOn.apx"
        self.empty = bench_bin / "EmptyAddOn.apx"
        self.exchange = work / "exchange"
        self.exchange.mkdir()
        for needed in (self.host, self.addon, self.empty, bin_dir / "TriqEngineer.exe",
                       bench_bin / "WorkbookBench", bench_bin / "BenchProject"):
            if not needed.exists():
                fail(f"{needed} is missing; build the target bench first")
        # TRIQ Engineer for the open command; a stand-in that only exits where the host's own
        # memory is measured, so that nothing of the reader is counted for the host.
        self.registry = self.installation("triq", lambda folder: shutil.copy(bin_dir / "TriqEngineer.exe", folder))
        self.quiet_registry = self.installation("quiet", self.quiet_engineer)

    def installation(self, name, fill):
        folder = self.work / name
        folder.mkdir()
        fill(folder)
        registry = self.work / f"{name}.reg"
        registry.write_text("Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\2.0]\n"
                            f'"InstallDir"="{folder}"\n', encoding="utf-8")
        return registry

    @staticmethod
    def quiet_engineer(folder):
        program = folder / "TriqEngineer.exe"
        program.write_text("#!/bin/sh\nexit 0\n")
        program.chmod(0o755)

    def host_args(self, module, registry, *extra, project=None, script=None):
        args = [str(self.host), "--registry", str(registry), "--exchange-folder", str(self.exchange)]
        if project is not None:
            args += ["--project", str(project)]
        if script is not None:
            script_file = self.work / "scenario.txt"
            script_file.write_text(script, encoding="utf-8")
            args += ["--script", str(script_file), "--transcript", str(self.work / "transcript.txt")]
        return args + list(extra) + [str(module)]

    def run(self, args, what):
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            fail(f"{what} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
        return result

    def callgrind(self, args, what, toggles=()):
        out = self.work / "callgrind.out"
        command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"]
        command += [f"--toggle-collect={toggle}" for toggle in toggles]
        self.run(command + args, what)
        return CallgrindProfile(out)

    def choose_translator(self, project):
        self.run(self.host_args(self.addon, self.registry, project=project, script=CHOOSE_TRANSLATOR) + [SETTINGS],
                 "choosing the translator")

    # ---- load and lifecycle ---------------------------------------------------------------------

    def lifecycle_instructions(self, module, runs, toggles):
        """Median instructions of a host run on `module`: inside the host's lifecycle steps, or the
        whole process when `toggles` is empty."""
        counts = []
        for _ in range(runs):
            profile = self.callgrind(self.host_args(module, self.registry, "--no-saf-addon"),
                                     f"callgrind of {module.name}", toggles)
            counts.append(profile.total)
        return statistics.median(counts)

    def lifecycle_wall(self, pairs):
        """Median nanoseconds of the host's lifecycle steps (addon-host --timing) and of the whole
        process, for the add-on and the empty module."""
        steps = {self.addon: [], self.empty: []}
        process = {self.addon: [], self.empty: []}
        for index in range(pairs):
            # Paired and alternated, so that drift of the machine touches both alike.
            order = [self.addon, self.empty] if index % 2 == 0 else [self.empty, self.addon]
            for module in order:
                started = time.perf_counter_ns()
                result = self.run(self.host_args(module, self.registry, "--no-saf-addon", "--timing"),
                                  f"timing {module.name}")
                process[module].append(time.perf_counter_ns() - started)
                line = [text for text in result.stdout.splitlines() if text.startswith("host: timing:")]
                if len(line) != 1:
                    fail(f"no timing line from addon-host --timing:\n{result.stdout}")
                steps[module].append(int(line[0].split()[-2]))
        median = statistics.median
        return ((median(steps[self.addon]), median(steps[self.empty])),
                (median(process[self.addon]), median(process[self.empty])))

    # ---- the open command -----------------------------------------------------------------------

    def open_share(self):
        project = self.work / "sample.project"
        self.choose_translator(project)
        args = self.host_args(self.addon, self.registry, project=project, script=INFORMATION_OK) + [OPEN]
        profile = self.callgrind(args, "callgrind of the open command")
        return profile.by_object(self.addon.name), profile.total

    # ---- the 1000x model ------------------------------------------------------------------------

    def large_model(self):
        project = self.work / "large.project"
        self.run([str(self.bench_bin / "BenchProject"), str(project), *FRAME_1000X], "BenchProject")
        self.choose_translator(project)
        args = self.host_args(self.addon, self.quiet_registry, project=project, script=INFORMATION_OK) + [OPEN]
        host_peak = peak_memory(args, "the open command on the 1000x model")
        workbook = self.exchange / "ACToTRIQEngineer.xlsx"
        if not workbook.exists():
            fail(f"the open command wrote no {workbook}")
        environment = dict(os.environ, TRIQ_ENGINEER_LOG=str(self.work / "starts.log"))
        reader_peak = peak_memory([str(self.bin / "TriqEngineer.exe"), str(workbook)], "TRIQ Engineer on the 1000x workbook",
                                  environment)
        return host_peak, reader_peak, workbook.stat().st_size

    # ---- workbook benchmarks --------------------------------------------------------------------

    def workbook_benchmarks(self, quick):
        report = self.work / "benchmarks.json"
        args = [str(self.bench_bin / "WorkbookBench"), f"--benchmark_out={report}", "--benchmark_out_format=json"]
        if quick:
            args += ["--benchmark_min_time=0.01"]
        else:
            args += ["--benchmark_repetitions=5", "--benchmark_display_aggregates_only=true"]
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0 or "error_occurred" in report.read_text(encoding="utf-8"):
            fail(f"WorkbookBench failed:\n{result.stdout}")
        return json.loads(report.read_text(encoding="utf-8"))["benchmarks"]


class CallgrindProfile:
    """Self costs (instructions) of a callgrind output file, by object."""

    def __init__(self, path):
        self.objects = {}
        self.total = 0
        names = {}
        current = None
        skip_next_cost = False
        with open(path, encoding="utf-8", errors="replace") as file:
            for line in file:
                line = line.rstrip("\n")
                if line.startswith("ob="):
                    current = self.name(names, line[3:])
                elif line.startswith("cob="):
                    self.name(names, line[4:])  # defines a name for later use, changes nothing
                elif line.startswith("calls="):
                    skip_next_cost = True  # the next cost line is the call's inclusive cost
                elif line[:1].isdigit() or line[:1] in "+-*":
                    if skip_next_cost:
                        skip_next_cost = False
                        continue
                    fields = line.split()
                    cost = int(fields[1]) if len(fields) > 1 else 0
                    self.objects[current] = self.objects.get(current, 0) + cost
                    self.total += cost

    @staticmethod
    def name(names, text):
        if text.startswith("("):
            number, _, rest = text.partition(")")
            rest = rest.strip()
            if rest:
                names[number] = rest
            return names.get(number, rest)
        return text

    def by_object(self, file_name):
        return sum(cost for name, cost in self.objects.items() if name and Path(name).name == file_name)


def peak_memory(args, what, environment=None):
    """Peak resident memory (bytes) of the process, children it waited for included."""
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        fail(f"{what} failed ({process.returncode}): {errors}")
    return usage.ru_maxrss * 1024


def ratio(ours, floor, form):
    return f"{form.format(ours)} / {form.format(floor)} = {ours / floor:.3f}x"


def megabytes(value):
    return f"{value / 1e6:.1f} MB"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, type=Path, help="the build's bin folder")
    parser.add_argument("--bench-bin", required=True, type=Path, help="the build's bench/bin folder")
    parser.add_argument("--pairs", type=int, default=31, help="paired wall-time runs (default 31)")
    parser.add_argument("--callgrind-runs", type=int, default=3, help="callgrind runs per module (default 3)")
    parser.add_argument("--quick", action="store_true", help="short benchmark runs (figures less steady)")
    options = parser.parse_args()
    if shutil.which("valgrind") is None:
        fail("valgrind is not installed (scripts/install-deps.sh installs it)")
    if options.pairs < 1 or options.callgrind_runs < 1:
        fail("--pairs and --callgrind-runs must be at least 1")

    with tempfile.TemporaryDirectory(prefix="triq-bench-") as folder:
        bench = Bench(options.bin.resolve(), options.bench_bin.resolve(), Path(folder))
        runs = options.callgrind_runs
        steps_ir = [bench.lifecycle_instructions(module, runs, LIFECYCLE_STEPS) for module in (bench.addon, bench.empty)]
        process_ir = [bench.lifecycle_instructions(module, runs, ()) for module in (bench.addon, bench.empty)]
        steps_ns, process_ns = bench.lifecycle_wall(options.pairs)
        addon_share, open_total = bench.open_share()
        host_peak, reader_peak, workbook_size = bench.large_model()
        benchmarks = bench.workbook_benchmarks(options.quick)

    # Medians of the repetitions; a quick run has only single runs.
    wanted = "median" if any(entry.get("aggregate_name") == "median" for entry in benchmarks) else None
    times = {"/".join(entry["run_name"].split("/")[:2]): entry
             for entry in benchmarks if entry.get("aggregate_name") == wanted}
    write_100, write_1000 = times["WriteWorkbook/100x"], times["WriteWorkbook/1000x"]
    linearity = (write_1000["real_time"] / write_100["real_time"]) / (write_1000["objects"] / write_100["objects"])

    print(f"Workbook benchmarks (WorkbookBench; {'single runs' if wanted is None else 'medians of 5 repetitions'})")
    print("  (bytes: the model text for the model steps, the workbook for the others)")
    print(f"  {'step':<16}{'size':>6}{'objects':>9}{'bytes':>12}{'time':>12}{'per object':>12}")
    for name, entry in times.items():
        step, size = name.split("/")
        print(f"  {step:<16}{size:>6}{entry['objects']:>9,.0f}{entry['bytes']:>12,.0f}"
              f"{entry['real_time']:>9.2f} ms{1000 * entry['real_time'] / entry['objects']:>9.2f} us")
    print()
    print("Load, lifecycle and unload: TriqAddOn.apx against EmptyAddOn.apx (same libraries), addon-host run")
    print(f"  (instructions: callgrind, median of {runs}; wall: median of {options.pairs} alternated pairs)")
    print(f"  host's lifecycle steps, instructions: {ratio(*steps_ir, '{:,.0f}')}")
    print(f"  host's lifecycle steps, wall time:    {ratio(steps_ns[0] / 1e3, steps_ns[1] / 1e3, '{:,.0f} us')}")
    print(f"  whole process, instructions:          {ratio(*process_ir, '{:,.0f}')}")
    print(f"  whole process, wall time:             {ratio(process_ns[0] / 1e3, process_ns[1] / 1e3, '{:,.0f} us')}")
    print("Open command (sample project), the add-on's own instructions in the host process:")
    print(f"  {addon_share:,} of {open_total:,} = {100 * addon_share / open_total:.4f}%")
    print(f"1000x model ({FRAME_1000X[0]} storeys, {FRAME_1000X[1]} x {FRAME_1000X[2]} bays):")
    print(f"  host peak memory, open command:    {megabytes(host_peak)}")
    print(f"  TRIQ Engineer stand-in peak, read: {megabytes(reader_peak)}")
    print(f"  workbook:                          {megabytes(workbook_size)}")
    print(f"  write time 100x -> 1000x: {write_1000['real_time'] / write_100['real_time']:.2f}x for "
          f"{write_1000['objects'] / write_100['objects']:.2f}x the objects = {linearity:.3f}x of linear")


if __name__ == "__main__":
    main()
