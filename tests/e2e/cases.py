"""The end-to-end test methods one by one, so that each is a test of its own for CTest.

    cases.py --list SUITE...   prints one line per test method: SUITE NAME ID (ID is unittest's)
    cases.py --run ID          runs that one method; exit 0 passed, 1 failed, 77 skipped

SUITE is a module test_SUITE.py of this folder. Listing imports the suites but runs nothing."""

import argparse
import os
import sys
import unittest
from pathlib import Path

SKIPPED = 77


def methods(suite):
    loaded = unittest.defaultTestLoader.loadTestsFromName(f"test_{suite}")
    stack = [loaded]
    while stack:
        item = stack.pop(0)
        if isinstance(item, unittest.TestSuite):
            stack[:0] = list(item)
        else:
            if item.id().startswith("unittest.loader."):
                raise SystemExit(f"cases.py: test_{suite} cannot be loaded: {getattr(item, '_exception', item.id())}")
            yield item.id()


def short_name(test_id):
    method = test_id.rsplit(".", 1)[-1]
    return method[len("test_"):] if method.startswith("test_") else method


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--list", nargs="+", metavar="SUITE")
    group.add_argument("--run", metavar="ID")
    options = parser.parse_args()
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    if options.list:
        # The suites read where the programs are when imported; listing needs none of them.
        os.environ.setdefault("TRIQ_BIN_DIR", "/nonexistent")
        seen = set()
        for suite in options.list:
            for test_id in methods(suite):
                name = short_name(test_id)
                if (suite, name) in seen:
                    print(f"cases.py: two methods of test_{suite} are named {name}", file=sys.stderr)
                    return 2
                seen.add((suite, name))
                print(suite, name, test_id)
        return 0
    tests = unittest.defaultTestLoader.loadTestsFromName(options.run)
    if tests.countTestCases() != 1:
        print(f"cases.py: {options.run} names {tests.countTestCases()} tests, not one", file=sys.stderr)
        return 2
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
