#!/usr/bin/python3
"""Checks that a module exports exactly the given names (and, for a PE file, that its export
directory carries the given module name).

usage: check_exports.py TOOL MODULE [--pe-name NAME] SYMBOL...
  TOOL   nm (for an ELF module: `nm -D --defined-only`) or an objdump for PE files (`objdump -p`)
"""
import re
import subprocess
import sys


def elf_exports(nm, module):
    out = subprocess.run([nm, "-D", "--defined-only", module], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            names.add(fields[2].split("@")[0])
    return None, names


def pe_exports(objdump, module):
    out = subprocess.run([objdump, "-p", module], check=True, capture_output=True, text=True).stdout
    name = None
    names = set()
    in_names = False
    for line in out.splitlines():
        match = re.match(r"^Name\s+[0-9a-fA-F]+\s+(\S+)", line)
        if match and name is None:
            name = match.group(1)
        if "[Ordinal/Name Pointer] Table" in line:
            in_names = True
            continue
        if in_names:
            match = re.match(r"^\s*\[\s*\d+\]\s+(\S+)", line)
            if match:
                names.add(match.group(1))
            elif line.strip() == "" and names:
                in_names = False
    return name, names


def main(argv):
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) > 1 and argv[1] in ("-h", "--help") else 2
    tool, module, rest = argv[1], argv[2], argv[3:]
    pe_name = None
    if rest[:1] == ["--pe-name"]:
        pe_name, rest = rest[1], rest[2:]
    expected = set(rest)
    name, names = pe_exports(tool, module) if pe_name else elf_exports(tool, module)
    failures = []
    if pe_name and name != pe_name:
        failures.append(f"{module}: export directory names the module {name!r}, expected {pe_name!r}")
    if names != expected:
        failures.append(f"{module}: exports {sorted(names)}, expected exactly {sorted(expected)}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if not failures:
        print(f"{module}: exports exactly {sorted(expected)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
