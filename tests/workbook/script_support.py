"""Running the built programs from the script tests, natively or under Wine for the Windows build."""
import argparse
import os
import subprocess
import sys
import unittest

OPTIONS = argparse.Namespace(tool=None, exe=None, emulator=None)


def main(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--tool", help="SafWorkbookWriteTool executable")
    parser.add_argument("--exe", help="TriqEngineer.exe")
    parser.add_argument("--emulator", help="runs Windows programs (cmake/wine-run.sh)")
    options, rest = parser.parse_known_args()
    OPTIONS.__dict__.update(vars(options))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def under_wine():
    return bool(OPTIONS.emulator)


def native(path):
    """The path as the program sees it: Wine maps drive Z: to the Unix root."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if under_wine() else path


def run(program, args, cwd=None, env_extra=None, timeout=120):
    env = dict(os.environ)
    # Wine turns the Unix command line into UTF-16 by the locale's character set.
    env["LC_ALL"] = "C.UTF-8"
    env.update(env_extra or {})
    command = ([OPTIONS.emulator] if under_wine() else []) + [program] + list(args)
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=timeout)
    return (result.returncode,
            result.stdout.decode("utf-8").replace("\r\n", "\n"),
            result.stderr.decode("utf-8").replace("\r\n", "\n"))


def write_workbook(path, *options):
    code, out, err = run(OPTIONS.tool, [native(path)] + list(options))
    if code != 0:
        raise AssertionError("SafWorkbookWriteTool failed (%d): %s%s" % (code, out, err))


def to_hex(text):
    return text.encode("utf-8").hex()
