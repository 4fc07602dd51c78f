#!/usr/bin/python3
"""Checks that a module exports exactly the given names and, for a PE file, that its export
directory carries the module's file name. PE files are read with the independent reader of
check_module.py; ELF files through `nm -D --defined-only`.

usage: check_exports.py --format pe|elf [--nm NM] [--module-name NAME] MODULE SYMBOL...
"""
import argparse
import subprocess
import sys

import check_module
from check_module import Pe


def elf_exports(nm, module):
    out = subprocess.run([nm, "-D", "--defined-only", module], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            names.add(fields[2].split("@")[0])
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--format", choices=("pe", "elf"), required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--module-name", help="the name the PE export directory must carry")
    parser.add_argument("module")
    parser.add_argument("symbols", nargs="+")
    args = parser.parse_args()
    failures = []
    if args.format == "pe":
        with open(args.module, "rb") as file:
            pe = Pe(file.read())
        name, names = pe.exports()
        names = set(names)
        if args.module_name and name != args.module_name:
            failures.append(f"{args.module}: the export directory names the module {name!r}, not {args.module_name!r}")
    else:
        names = elf_exports(args.nm, args.module)
    failures += check_module.faults  # what the reader itself found wrong
    expected = set(args.symbols)
    if names != expected:
        failures.append(f"{args.module}: exports {sorted(names)}, not exactly {sorted(expected)}")
    for failure in failures:
        print("FAULT: " + failure)
    if not failures:
        print(f"{args.module}: exports exactly {sorted(expected)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
