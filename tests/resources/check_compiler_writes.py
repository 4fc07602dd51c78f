#!/usr/bin/env python3
"""Runs triq-rc where its outputs cannot be written, and checks that it says why (exit 1, one line
naming the output and the system's reason) and leaves no partial output: the old output stays as it
was and nothing is left beside it. The write is made to fail with a file size limit (RLIMIT_FSIZE),
which holds for every user, root too.

Usage: check_compiler_writes.py TRIQ_RC
"""
import errno
import os
import resource
import signal
import subprocess
import sys
import tempfile

faults = []


def fault(message):
    faults.append(message)
    print("FAULT: " + message)


def compile_in(folder, *extra, size_limit=None):
    def limit():
        # Past the limit write() fails with EFBIG instead of the process being stopped.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))
    result = subprocess.run([sys.argv[1], "--target", "linux", "--output", os.path.join(folder, "out", "res"),
                             *extra, os.path.join(folder, "big.grc")],
                            preexec_fn=limit if size_limit else None, capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def check(what, folder, outcome, expected_error, expected_files):
    code, out, err = outcome
    if code != 1:
        fault(f"{what}: exit {code}, not 1 ({err.strip()[:300]})")
    if out or err.count("\n") != 1 or expected_error not in err:
        fault(f"{what}: printed {out[:100]!r} and {err[:300]!r}, not one line with {expected_error!r}")
    left = {}
    for name in sorted(os.listdir(os.path.join(folder, "out"))):
        path = os.path.join(folder, "out", name)
        left[name] = open(path, "rb").read() if os.path.isfile(path) else None
    if left != expected_files:
        fault(f"{what}: the output folder holds {sorted(left)} ({left!r:.200}), not {sorted(expected_files)}")


def main():
    with tempfile.TemporaryDirectory(prefix="triq-rc-writes-") as folder:
        with open(os.path.join(folder, "blob.bin"), "wb") as blob:
            blob.write(os.urandom(256 * 1024))
        with open(os.path.join(folder, "big.grc"), "w") as source:
            source.write('data RAW 1 file "blob.bin"\n')
        os.mkdir(os.path.join(folder, "out"))
        block = os.path.join(folder, "out", "res.gsres")

        # A file size limit below the tree's size: the block cannot be written.
        with open(block, "wb") as old:
            old.write(b"old tree")
        check("a write past the file size limit", folder, compile_in(folder, size_limit=64 * 1024),
              f"res.gsres: cannot write the file: ", {"res.gsres": b"old tree"})
        if os.strerror(errno.EFBIG) not in compile_in(folder, size_limit=64 * 1024)[2]:
            fault(f"a write past the file size limit: the message does not say {os.strerror(errno.EFBIG)!r}")

        # Only a file is replaced: not a folder, not a pipe.
        os.remove(block)
        os.mkdir(block)
        check("an output that is a folder", folder, compile_in(folder), "res.gsres: cannot write the file: it is a folder",
              {"res.gsres": None})
        os.rmdir(block)
        pipe = os.path.join(folder, "out", "res.d")
        os.mkfifo(pipe)
        code, _, err = compile_in(folder, "--depfile", pipe)
        if code != 1 or "res.d: cannot write the file: it is not a regular file" not in err:
            fault(f"a depfile that is a pipe: exit {code}, {err.strip()[:300]!r}")
        if not os.path.exists(pipe) or os.path.isfile(pipe):
            fault("a depfile that is a pipe: the pipe was replaced")
    if faults:
        print(f"{len(faults)} fault(s)")
        return 1
    print("triq-rc reports failed writes and leaves no partial output")
    return 0


if __name__ == "__main__":
    sys.exit(main())
