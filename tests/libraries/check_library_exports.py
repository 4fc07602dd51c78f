#!/usr/bin/python3
"""Checks that a stand-in of one of the host's libraries exports exactly the names of its list, the
same list on both platforms. A DLL exports only what its headers mark for export; the Linux build
must offer no more, or a module could link against a library's internals there and fail to load on
Windows.

The list holds demangled names in one spelling for both platforms: the pointer-sized integers are
written `long` (the Windows build's `long long`), the C runtime's FILE is written `FILE`, and the
ELF-only "typeinfo name for X" that accompanies every exported "typeinfo for X" is left out, and
so are the markers AddressSanitizer adds beside each exported variable (__odr_asan.NAME), which are
the sanitizer's, not the library's.

usage: check_library_exports.py --format pe|elf [--nm NM] [--cxxfilt CXXFILT] [--module-name NAME]
                                [--write] LIBRARY LIST
--write replaces LIST with what LIBRARY exports, for a change that means to alter the interface.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))
import check_module  # noqa: E402
from check_exports import elf_exports  # noqa: E402
from check_module import Pe  # noqa: E402

TYPEINFO_NAME = "typeinfo name for "
TYPEINFO = "typeinfo for "


def demangle(cxxfilt, names):
    if not names:
        return []
    result = subprocess.run([cxxfilt], input="\n".join(names) + "\n", check=True, capture_output=True, text=True)
    demangled = result.stdout.splitlines()
    if len(demangled) != len(names):
        raise RuntimeError(f"{cxxfilt} gave {len(demangled)} lines for {len(names)} names")
    return demangled


def one_spelling(name, windows):
    if windows:
        name = re.sub(r"\blong long\b", "long", name)
    return re.sub(r"\b(_iobuf|_IO_FILE)\b", "FILE", name)


def exported_names(args):
    """The library's exports in the list's spelling, and the faults found reading them."""
    faults = []
    if args.format == "pe":
        with open(args.library, "rb") as file:
            module_name, names = Pe(file.read()).exports()
        if args.module_name and module_name != args.module_name:
            faults.append(f"the export directory names the module {module_name!r}, not {args.module_name!r}")
    else:
        names = sorted(name for name in elf_exports(args.nm, args.library) if not name.startswith("__odr_asan"))
    faults += check_module.faults
    # A constructor's or destructor's variants (complete, base, deleting) demangle alike: counted, so
    # that one missing variant shows.
    demangled = collections.Counter(one_spelling(name, args.format == "pe")
                                    for name in demangle(args.cxxfilt, list(names)))
    if args.format == "elf":
        for name in list(demangled):
            if name.startswith(TYPEINFO_NAME) and TYPEINFO + name[len(TYPEINFO_NAME):] in demangled:
                del demangled[name]
    return demangled, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--format", choices=("pe", "elf"), required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--cxxfilt", default="c++filt")
    parser.add_argument("--module-name", help="the name the PE export directory must carry")
    parser.add_argument("--write", action="store_true")
    parser.add_argument("library")
    parser.add_argument("list")
    args = parser.parse_args()
    names, faults = exported_names(args)
    if args.write:
        with open(args.list, "w", encoding="utf-8", newline="\n") as file:
            file.writelines(name + "\n" for name in sorted(names.elements()))
        print(f"{args.list}: {names.total()} names")
        return 0
    with open(args.list, encoding="utf-8") as file:
        expected = collections.Counter(line.rstrip("\n") for line in file if line.strip())
    for name, count in sorted((names - expected).items()):
        faults.append(f"exports {name!r}, which its list does not hold" + (f" ({count} more)" if name in expected else ""))
    for name, count in sorted((expected - names).items()):
        faults.append(f"does not export {name!r} of its list" + (f" ({count} fewer)" if name in names else ""))
    for fault in faults:
        print(f"FAULT: {args.library}: {fault}")
    if not faults:
        print(f"{args.library}: exports exactly the {expected.total()} names of {args.list}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
