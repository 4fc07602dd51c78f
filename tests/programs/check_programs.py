#!/usr/bin/env python3
"""Checks what every user-facing program answers on its command line: -h and --help print the same
usage text, --version prints "<program> <version>", and the same mistakes get the same answer from
each: one line "<program>: what is wrong (see --help)" on standard error, nothing on standard
output, exit 2. --name=value and --name value are the same, and -- ends the options. With --pe,
also checks the VERSIONINFO resource of each Windows file; with --dpi-aware, that the
program's own manifest declares per-monitor DPI awareness.

Usage: check_programs.py --version V [--emulator CMD] [--program NAME=PATH]... [--pe PATH]...
                         [--dpi-aware PATH]...
"""
import argparse
import atexit
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))
from check_module import Pe  # noqa: E402

RT_VERSION = 16
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
WINDOWS_SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

faults = []


def fault(message):
    faults.append(message)
    print("FAULT: " + message)


ENVIRONMENT = dict(os.environ)


def run(command):
    result = subprocess.run(command, env=ENVIRONMENT, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=120)
    return (result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
            result.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))


# What differs between the programs: a value option (with the name of its value), and arguments
# after "--" that look like an option but name a file, with the exit code and message they get.
# And each program's own usage errors: (arguments, message).
PROGRAMS = {
    "addon-host": {"value": ("--project", "FILE"),
                   "after_dashes": (["--no-saf-addon", "--", "-odd.apx"], 2, 'cannot load "'),
                   "empty_value": "an empty path",
                   "own": [([], "no add-on module given: name the MODULE to load"),
                           (["--cycles=0", "m.apx"], 'option --cycles: "0" is not a number of cycles from 1 to 100000')]},
    "TriqEngineer.exe": {"value": None, "after_dashes": (["--", "-odd.xlsx"], 3, "cannot read '-odd.xlsx'"),
                         "own": [([], "expected exactly one argument, the SAF workbook to open, but got 0"),
                                 (["a.xlsx", "b.xlsx"],
                                  "expected exactly one argument, the SAF workbook to open, but got 2")]},
    "triq-rc": {"value": ("--output", "BASE"), "after_dashes": (["--list", "--", "-odd.grc"], 1, "-odd.grc"),
                "empty_value": "an empty path",
                "own": [(["--list"], "no source files given: name one or more SOURCE files"),
                        (["--target", "linux", "a.grc"], "--output is missing: give --output BASE"),
                        (["--output", "out", "a.grc"], "--target is missing: give --target linux or --target windows"),
                        (["--target=solaris", "--output", "out", "a.grc"],
                         'option --target: "solaris" is no target: give linux or windows')]},
}


def usage_error(name, message):
    return f"{name}: {message} (see --help)\n"


def check_program(name, command, version):
    code, help_text, _ = run(command + ["--help"])
    if code != 0 or not help_text.lower().startswith("usage"):
        fault(f"{name} --help: exit {code}, output {help_text[:60]!r}")
    facts = PROGRAMS[name]
    cases = [
        # arguments, expected exit, expected standard output, expected standard error (None: not compared)
        (["-h"], 0, help_text, ""),
        (["--version"], 0, f"{name} {version}\n", ""),
        (["--no-such-option"], 2, "", usage_error(name, "unknown option --no-such-option")),
        (["--no-such-option=1"], 2, "", usage_error(name, "unknown option --no-such-option")),
        (["-x"], 2, "", usage_error(name, "unknown option -x")),
        (["-hx"], 2, "", usage_error(name, "unknown option -hx")),
        (["--version=1"], 2, "", usage_error(name, "option --version takes no value")),
        (["--help="], 2, "", usage_error(name, "option --help takes no value")),
        (["--two\nlines"], 2, "", usage_error(name, "unknown option --two\\x0Alines")),
    ]
    if facts["value"]:
        option, value = facts["value"]
        cases.append(([option], 2, "", usage_error(name, f"option {option} needs a value ({option} {value} or "
                                                          f"{option}={value})")))
        # Joined or spaced, an empty value is the same mistake, and never takes the next word.
        for arguments in ([option, "", "x"], [option + "=", "x"]):
            cases.append((arguments, 2, "", usage_error(name, f"option {option}: {facts['empty_value']}")))
    cases += [(arguments, 2, "", usage_error(name, message)) for arguments, message in facts["own"]]
    arguments, expected_code, in_error = facts["after_dashes"]
    cases.append((arguments, expected_code, None, in_error))
    for arguments, expected_code, expected_out, expected_err in cases:
        code, out, err = run(command + arguments)
        shown = " ".join(arguments)
        if code != expected_code:
            fault(f"{name} {shown}: exit {code}, not {expected_code} ({err.strip()[:200]})")
        if expected_out is not None and out != expected_out:
            fault(f"{name} {shown}: printed {out[:80]!r}, not {expected_out[:80]!r}")
        if arguments == facts["after_dashes"][0]:
            if in_error not in err or "unknown option" in err:
                fault(f"{name} {shown}: the arguments after -- are not files: {err.strip()[:200]!r}")
        elif err != expected_err:
            fault(f"{name} {shown}: standard error {err[:200]!r}, not {expected_err[:200]!r}")


def version_entry(data, at):
    """One VS_VERSIONINFO node: (key, value bytes, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[position:position + size]
    position = (position + size + 3) & ~3
    children = []
    while position < end:
        child = version_entry(data, position)
        children.append(child)
        position = (child[3] + 3) & ~3
    return key, value, children, end


def check_version_info(path, version):
    name = os.path.basename(path)
    with open(path, "rb") as file:
        resources = Pe(file.read()).resources()
    blocks = [data for (kind, _, _), data in resources.items() if kind == RT_VERSION]
    if len(blocks) != 1:
        fault(f"{name}: {len(blocks)} VERSIONINFO resources, not 1")
        return
    key, fixed, children, _ = version_entry(blocks[0], 0)
    numbers = [int(part) for part in version.split(".")] + [0]
    if key != "VS_VERSION_INFO" or len(fixed) != 52 or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        fault(f"{name}: the VERSIONINFO has no fixed file information")
        return
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    if (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
        fault(f"{name}: the fixed versions are not {version}")
    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[2]:
                for entry in table[2]:
                    strings[entry[0]] = entry[1].decode("utf-16-le").rstrip("\0")
    for field, expected_text in (("FileVersion", version), ("ProductVersion", version),
                                 ("OriginalFilename", name)):
        if strings.get(field) != expected_text:
            fault(f"{name}: {field} is {strings.get(field)!r}, not {expected_text!r}")


def check_dpi_awareness(path):
    """The manifest Windows reads when the program starts: per-monitor (v2) DPI awareness, in the
    2016 form and, for Windows before 10 1607, in the 2005 one."""
    name = os.path.basename(path)
    with open(path, "rb") as file:
        resources = Pe(file.read()).resources()
    manifests = [data for (kind, number, _), data in resources.items()
                 if kind == RT_MANIFEST and number == CREATEPROCESS_MANIFEST_RESOURCE_ID]
    if len(manifests) != 1:
        fault(f"{name}: {len(manifests)} process manifests, not 1")
        return
    try:
        root = ElementTree.fromstring(manifests[0])
    except ElementTree.ParseError as error:
        fault(f"{name}: the manifest is not XML: {error}")
        return
    awareness = [element.text.strip() for element in root.iter(WINDOWS_SETTINGS_2016 + "dpiAwareness")]
    aware = [element.text.strip() for element in root.iter(WINDOWS_SETTINGS_2005 + "dpiAware")]
    if len(awareness) != 1 or awareness[0].split(",")[0].strip().lower() != "permonitorv2":
        fault(f"{name}: the manifest's dpiAwareness is {awareness}, not PerMonitorV2 first")
    if aware != ["true/pm"]:
        fault(f"{name}: the manifest's dpiAware is {aware}, not true/pm")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--emulator", help="runs the programs (Wine for a Windows build)")
    parser.add_argument("--native-program", action="append", default=[], metavar="NAME=PATH",
                        help="a program of the build machine, run without the emulator")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--pe", action="append", default=[], metavar="PATH")
    parser.add_argument("--dpi-aware", action="append", default=[], metavar="PATH")
    args = parser.parse_args()
    # TRIQ Engineer logs every start; keep its log out of the build's program folder.
    scratch = tempfile.mkdtemp(prefix="triq-programs-")
    atexit.register(shutil.rmtree, scratch, True)
    log = os.path.join(scratch, "starts.log")
    ENVIRONMENT["TRIQ_ENGINEER_LOG"] = ("Z:" + log.replace("/", "\\")) if args.emulator else log
    for entry, emulated in [(s, True) for s in args.program] + [(s, False) for s in args.native_program]:
        name, path = entry.split("=", 1)
        check_program(name, ([args.emulator] if emulated and args.emulator else []) + [path], args.version)
    for path in args.pe:
        check_version_info(path, args.version)
    for path in args.dpi_aware:
        check_dpi_awareness(path)
    if faults:
        print(f"{len(faults)} fault(s)")
        return 1
    print(f"{len(args.program) + len(args.native_program)} programs and {len(args.pe)} files answer as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
