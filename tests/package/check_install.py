#!/usr/bin/env python3
"""Installs the build tree as a user would, with `cmake --install` and the default prefix, into a
staging folder (DESTDIR), once as it is and once with --strip, and checks the install tree: exactly
the kit's files at their places, nothing at the prefix's top level but the named folders (Linux:
GNUInstallDirs' bin, lib and share; Windows: the kit's one folder). With --readelf (Linux) also the
debug information kept by a plain install and gone from a stripped one, and every RUNPATH relative
to the file's own place and leading to the stand-in libraries.

Usage: check_install.py --cmake CMAKE --build BUILD_DIR --default-prefix PREFIX
                        --top-level FOLDER... [--readelf READELF] -- FILE...
FILE... are the paths, relative to the prefix, that the install must put there, exactly.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

class Failure(Exception):
    pass


def run(command, env=None):
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def install(args, destdir, strip):
    command = [args.cmake, "--install", args.build] + (["--strip"] if strip else [])
    code, stdout, stderr = run(command, env=dict(os.environ, DESTDIR=str(destdir)))
    if code != 0:
        raise Failure(f"{' '.join(command)} exited {code}:\n{stdout}\n{stderr}")
    installed = sorted(path for path in destdir.rglob("*") if path.is_file() or path.is_symlink())
    prefix = destdir / args.default_prefix.lstrip("/")
    outside = [str(path) for path in installed if prefix not in path.parents]
    if outside:
        raise Failure(f"the install wrote outside the prefix {args.default_prefix}: {outside}")
    return prefix


def check_tree(prefix, expected, top_level):
    top = sorted(path.name for path in prefix.iterdir())
    loose = [name for name in top if not (prefix / name).is_dir() or name not in top_level]
    if loose:
        raise Failure(f"the prefix's top level holds {loose}, besides the folders {sorted(top_level)}")
    names = sorted(str(path.relative_to(prefix)) for path in prefix.rglob("*") if path.is_file())
    if names != sorted(expected):
        missing = sorted(set(expected) - set(names))
        extra = sorted(set(names) - set(expected))
        raise Failure(f"the install is not exactly the kit: missing {missing}, not expected {extra}")


def sections_and_runpath(readelf, path):
    code, stdout, stderr = run([readelf, "-S", "-d", "-W", str(path)])
    if code != 0:
        raise Failure(f"{readelf} -S -d {path}: {stderr}")
    sections = {word for line in stdout.splitlines() for word in line.split() if word.startswith(".")}
    runpaths = [line.split("[", 1)[1].rstrip("]") for line in stdout.splitlines() if "(RUNPATH)" in line]
    return sections, runpaths


def check_binaries(prefix, expected, readelf, stripped):
    for name in expected:
        if name.endswith(".md"):
            continue
        path = prefix / name
        sections, runpaths = sections_and_runpath(readelf, path)
        if stripped and (".symtab" in sections or ".debug_info" in sections):
            raise Failure(f"{name} keeps its symbols or debug information after install --strip")
        if not stripped and ".debug_info" not in sections:
            raise Failure(f"{name} has no debug information in a plain install: the strip check proves nothing")
        if len(runpaths) != 1:
            raise Failure(f"{name} has RUNPATH entries {runpaths}, not one")
        for entry in runpaths[0].split(":"):
            if not entry.startswith("$ORIGIN"):
                raise Failure(f"{name} looks for libraries outside the install: {entry}")
            folder = Path(os.path.normpath(path.parent / entry.replace("$ORIGIN", ".", 1)))
            if not (folder / "libGSRoot.so").is_file():
                raise Failure(f"{name}'s RUNPATH {entry} does not lead to the stand-in libraries")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--default-prefix", required=True)
    parser.add_argument("--top-level", nargs="+", required=True, help="the folders the prefix may hold")
    parser.add_argument("--readelf", help="to read sections and RUNPATHs (Linux)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    expected = [os.path.normpath(name) for name in args.files]
    work = Path(tempfile.mkdtemp(prefix="triq-install-"))
    try:
        for stripped in (False, True):
            prefix = install(args, work / ("stripped" if stripped else "plain"), stripped)
            check_tree(prefix, expected, set(args.top_level))
            if args.readelf:
                check_binaries(prefix, expected, args.readelf, stripped)
    except Failure as failure:
        print("FAULT: " + str(failure))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"cmake --install (prefix {args.default_prefix}, plain and --strip): {len(expected)} files in "
          f"{sorted(args.top_level)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
