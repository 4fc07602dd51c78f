"""What the other suites rely on: the harness waits for the programs a run leaves behind, and the
Wine wrapper runs only in a prefix that it is given."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness



def running(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


@unittest.skipUnless(harness.SUBREAPER, "needs Linux's child subreaper")
class HarnessTest(unittest.TestCase):
    def test_a_program_left_behind_by_a_run_is_waited_for(self):
        # The shell starts a program in the background and ends at once, as the host does with TRIQ
        # Engineer: the program is an orphan that the harness must adopt and wait for.
        with tempfile.TemporaryDirectory() as folder:
            pid_file = Path(folder) / "pid"
            subprocess.run(["sh", "-c", f'sleep 1 & echo $! > "{pid_file}"'], check=True)
            pid = int(pid_file.read_text())
            self.assertTrue(running(pid), "the background program ended before the shell")
            self.assertEqual(harness.wait_for_started_programs(timeout=30), [])
            self.assertFalse(running(pid))

    def test_a_program_that_outlives_the_wait_is_named(self):
        process = subprocess.run(["sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!"], check=True, capture_output=True,
                                 text=True)
        pid = int(process.stdout)
        try:
            self.assertEqual([left for left, _ in harness.wait_for_started_programs(timeout=0.2)], [pid])
        finally:
            os.kill(pid, 9)
            harness.wait_for_started_programs(timeout=30)
        self.assertFalse(running(pid))


class WineWrapperTest(unittest.TestCase):
    def test_the_wrapper_refuses_to_run_without_a_prefix_and_makes_none(self):
        with tempfile.TemporaryDirectory() as home:
            env = {name: value for name, value in os.environ.items() if name != "WINEPREFIX"}
            env["HOME"] = home
            result = subprocess.run(["sh", str(harness.WINE_RUN), "cmd", "/c", "exit"], env=env, capture_output=True,
                                    text=True, stdin=subprocess.DEVNULL, timeout=60)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("WINEPREFIX is not set", result.stderr)
            self.assertEqual(list(Path(home).iterdir()), [])

    @unittest.skipUnless(subprocess.run(["setarch", "-R", "true"], capture_output=True).returncode == 0,
                         "this system refuses to turn address randomization off")
    def test_programs_start_with_address_randomization_off(self):
        # Wine's loader fails about one start in 2,500 with its heap placed at random; a stand-in
        # Wine shows the personality that the wrapper gives the program (ADDR_NO_RANDOMIZE).
        with tempfile.TemporaryDirectory() as folder:
            tools = Path(folder)
            (tools / "wine").write_text('#!/bin/sh\necho "$@"\ncat /proc/self/personality\n')
            (tools / "wineserver").write_text("#!/bin/sh\nexit 2\n")  # the prefix's server runs already
            for tool in ("wine", "wineserver"):
                (tools / tool).chmod(0o755)
            (tools / "prefix").mkdir()
            (tools / "prefix" / "system.reg").write_text("")
            env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", WINEPREFIX=str(tools / "prefix"))
            result = subprocess.run(["sh", str(harness.WINE_RUN), "program.exe", "an argument"], env=env,
                                    capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            arguments, personality = result.stdout.splitlines()
            self.assertEqual(arguments, "program.exe an argument")
            ADDR_NO_RANDOMIZE = 0x0040000
            self.assertTrue(int(personality, 16) & ADDR_NO_RANDOMIZE, personality)


if __name__ == "__main__":
    unittest.main()
