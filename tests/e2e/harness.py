"""Runs the real binaries for the end-to-end tests: addon-host with the real add-on module, the SAF
add-on stand-in and the TRIQ Engineer stand-in, natively on Linux or under Wine for the Windows
build. Registry states are set the way each platform keeps them: a .reg file named by the host's
--registry option on Linux, the Wine prefix's registry (through `wine reg import`) on Windows."""

import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BIN_DIR = Path(os.environ["TRIQ_BIN_DIR"])
PLATFORM = os.environ.get("TRIQ_PLATFORM", "linux")
WINDOWS = PLATFORM == "windows"
# TRIQ_DIALOGS=windows: the same cases with every dialog and alert a real window (the Windows build
# under Wine, on a virtual X display), pictures of each kept in the test's folder.
REAL_WINDOWS = WINDOWS and os.environ.get("TRIQ_DIALOGS") == "windows"
# TRIQ_DPI: the resolution of the virtual display (Wine's LogPixels) for the real windows.
DPI = int(os.environ.get("TRIQ_DPI", "96"))
NO_DISPLAY_REASON = "no X display for Wine's windows (Debian's xvfb; scripts/install-deps.sh installs it)"
NO_DISPLAY = False
if REAL_WINDOWS:
    # The test run keeps a virtual display for the prefix (cmake/wine-prefix.sh); its name is in
    # the file that TRIQ_DISPLAY_FILE names, "none" where Xvfb is missing.
    display_file = os.environ.get("TRIQ_DISPLAY_FILE")
    display = Path(display_file).read_text().strip() if display_file and Path(display_file).exists() else ""
    if display.startswith(":"):
        os.environ["DISPLAY"] = display
    elif not os.environ.get("DISPLAY"):
        NO_DISPLAY = True
EXE = ".exe" if WINDOWS else ""
# Wine programs start through the tests' launcher, which starts them the way every test does.
WINE_RUN = Path(__file__).resolve().parents[2] / "cmake" / "wine-run.sh"
HOST = BIN_DIR / ("addon-host" + EXE)
MODULE = BIN_DIR / "TriqAddOn.apx"
TRIQ_ENGINEER = BIN_DIR / "TriqEngineer.exe"

ERR_NO_HOST_TABLE = 0x81060001
ERR_SERVICE_MISSING = 0x81060387


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def check_wine_prefix():
    """The tests run in the prefix that WINEPREFIX names, whose server and services the test run
    keeps running (cmake/wine-prefix.sh); never in one of the user's own."""
    if not os.environ.get("WINEPREFIX"):
        raise RuntimeError("WINEPREFIX is not set: run the suites through ctest, which gives them a prefix "
                           "of the build's")


# Programs that the host starts detached (TRIQ Engineer) leave it as orphans; as the subreaper of
# everything it starts, this process adopts them and can wait for them: a test ends, and the next
# run replaces the workbook, only once the programs it started have ended.
PR_SET_CHILD_SUBREAPER = 36
STARTED_PROGRAMS_WAIT = 120


def become_subreaper():
    if not sys.platform.startswith("linux"):
        return False
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0


SUBREAPER = become_subreaper()


# Wine's own background processes, which a Wine program may start and which live as long as the
# prefix's server: never a program that a test waits for.
WINE_SERVICES = ("wineserver", "wineserver64", "services.exe", "explorer.exe", "winedevice.exe", "plugplay.exe",
                 "svchost.exe", "rpcss.exe")


def adopted_programs():
    """The live children of this process that it did not start itself: (pid, state, command)."""
    own = str(os.getpid())
    found = []
    for status in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = status.read_text().rsplit(")", 1)[1].split()
            command = (status.parent / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if fields[1] == own:
            found.append((int(status.parent.name), fields[0], command))
    return found


def wait_for_started_programs(timeout=STARTED_PROGRAMS_WAIT):
    """Waits for the programs that this process adopted; returns those still running at the
    deadline as (pid, command) (the caller fails the test on them)."""
    if not SUBREAPER:
        return []
    deadline = time.monotonic() + timeout
    while True:
        running = []
        for pid, state, command in adopted_programs():
            if state == "Z":
                os.waitpid(pid, 0)
            elif command.replace("\\", "/").rsplit("/", 1)[-1].lower() not in WINE_SERVICES:
                running.append((pid, command))
        if not running or time.monotonic() >= deadline:
            return running
        time.sleep(0.05)


def native(path):
    """The path as the programs under test see it."""
    path = str(path)
    if WINDOWS:
        return "Z:" + path.replace("/", "\\")
    return path


def wine(*arguments, check=True):
    result = subprocess.run(["sh", str(WINE_RUN), *arguments], env=wine_env(), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"wine {' '.join(arguments)} failed: {result.stderr.decode(errors='replace')}")
    return result


if WINDOWS:
    check_wine_prefix()


def reg_text(keys):
    """A .reg file of `keys`: {key path: {value name: text}} (None instead of a dict: the key only)."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in keys.items():
        lines.append(f"[{key}]")
        for name, value in (values or {}).items():
            escaped = value.replace("\\", "\\\\").replace('"', '\\"')
            lines.append(f'"{name}"="{escaped}"')
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def write_reg(path, keys):
    # UTF-16LE with a BOM: the form that `wine reg import` reads as Unicode.
    Path(path).write_bytes(b"\xff\xfe" + reg_text(keys).encode("utf-16-le"))


TRIQ_LIST_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer"


class HostRun:
    def __init__(self, completed, transcript):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
        self.stderr = completed.stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")
        self.transcript = transcript

    def __str__(self):
        return f"exit {self.returncode}\n--- stdout\n{self.stdout}\n--- stderr\n{self.stderr}\n--- transcript\n{self.transcript}"


class EndToEndCase(unittest.TestCase):
    """Each test gets a folder of its own, an empty machine registry and an empty user registry."""

    maxDiff = None

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="triq-e2e-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(self.assert_started_programs_ended)
        self.machine_registry = self.folder / "machine.reg"
        self.user_registry = self.folder / "user.reg"
        self.exchange = self.folder / "exchange"
        self.exchange.mkdir()
        self.triq_log = self.folder / "triq-starts.log"
        if REAL_WINDOWS and NO_DISPLAY:
            self.skipTest(NO_DISPLAY_REASON)
        self.pictures = self.folder / "pictures"
        self.pictures.mkdir()
        self.set_registry({})
        if WINDOWS:
            wine("reg", "delete", "HKCU\\Software\\AddOnHost", "/f", check=False)

    # ---- registry -------------------------------------------------------------------------------

    def set_registry(self, keys):
        write_reg(self.machine_registry, keys)
        if WINDOWS:
            wine("reg", "delete", "HKLM\\SOFTWARE\\TRIQ", "/f", check=False)
            if keys:
                wine("reg", "import", native(self.machine_registry))

    def install_triq_engineer(self, folder_name="TRIQ Engineer", sub_key="2.0", extra_keys=None):
        """A folder with the stand-in TriqEngineer.exe, registered as the installation `sub_key`."""
        folder = self.folder / folder_name
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(TRIQ_ENGINEER, folder / "TriqEngineer.exe")
        keys = {TRIQ_LIST_KEY: None}
        keys.update(extra_keys or {})
        keys[f"{TRIQ_LIST_KEY}\\{sub_key}"] = {"InstallDir": native(folder)}
        self.set_registry(keys)
        return folder

    # ---- running the host -------------------------------------------------------------------------

    def run_host(self, *arguments, script=None, project=None, expect_exit=None, module=MODULE, env=None,
                 timeout=120, answers=None, file_size_limit=None):
        """`answers`: what a person types at the terminal (with --interactive). `file_size_limit`: the
        bytes a file may grow to, as on a file system that is nearly full (POSIX)."""
        options = ["--exchange-folder", native(self.exchange)]
        if not WINDOWS:
            options += ["--registry", native(self.machine_registry), "--user-registry", native(self.user_registry)]
        transcript = self.folder / "transcript.txt"
        if transcript.exists():
            transcript.unlink()
        options += ["--transcript", native(transcript)]
        if REAL_WINDOWS and script is not None:
            # Without a scenario the windows would wait for a person: such runs keep the default
            # driver, which cancels.
            options += ["--windows", "--pictures", native(self.pictures)]
        if script is not None:
            script_file = self.folder / "scenario.txt"
            script_file.write_text(script, encoding="utf-8")
            options += ["--script", native(script_file)]
        if project is not None:
            options += ["--project", native(project)]
        command = [str(HOST), *options]
        # Options given by the test come before the module; menu commands after it.
        commands = []
        for argument in arguments:
            if isinstance(argument, MenuCommand):
                commands.append(argument.text)
            else:
                command.append(argument)
        command += [native(module), *commands]
        run_env = wine_env() if WINDOWS else dict(os.environ)
        run_env["TRIQ_ENGINEER_LOG"] = native(self.triq_log)
        run_env.update(env or {})
        if WINDOWS:
            command = ["sh", str(WINE_RUN), *command]
        def limit_file_size():
            # Writes past the limit fail (EFBIG); the signal that would end the process is ignored.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        completed = subprocess.run(command, env=run_env, capture_output=True, timeout=timeout,
                                   preexec_fn=limit_file_size if file_size_limit is not None else None,
                                   **({"input": answers.encode()} if answers is not None
                                      else {"stdin": subprocess.DEVNULL}))
        self.assert_started_programs_ended()
        text = transcript.read_text(encoding="utf-8", errors="replace").replace("\r\n", "\n") if transcript.exists() else ""
        run = HostRun(completed, text)
        if expect_exit is not None:
            self.assertEqual(run.returncode, expect_exit, str(run))
        return run

    def assert_started_programs_ended(self):
        left = wait_for_started_programs()
        for pid, _ in left:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        wait_for_started_programs(timeout=10)
        self.assertEqual(left, [], f"programs started by the host still ran {STARTED_PROGRAMS_WAIT} s after it ended")

    # ---- TRIQ Engineer's log ------------------------------------------------------------------------

    def triq_starts(self, expected=1, wait=30):
        """The starts TRIQ Engineer logged; waits for `expected` of them, since the host does not
        wait for the program it launched."""
        deadline = time.monotonic() + wait
        starts = []
        while time.monotonic() < deadline:
            if self.triq_log.exists():
                starts = [json.loads(line) for line in self.triq_log.read_text(encoding="utf-8").splitlines() if line.strip()]
                if len(starts) >= expected:
                    break
            time.sleep(0.1)
        return starts


class Picture:
    """A PNG as the window driver writes it: 8-bit RGBA, rows unfiltered, with the text chunks
    "Title" and "Client" (the client area inside the picture: x y width height)."""

    def __init__(self, path):
        import struct
        import zlib
        data = Path(path).read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
        chunks, position, packed = {}, 8, b""
        while position < len(data):
            length, kind = struct.unpack(">I4s", data[position:position + 8])
            body = data[position + 8:position + 8 + length]
            crc, = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
            assert zlib.crc32(kind + body) == crc, f"{path}: chunk {kind} is damaged"
            if kind == b"IDAT":
                packed += body
            elif kind == b"tEXt":
                key, _, value = body.partition(b"\0")
                chunks[key.decode()] = value.decode("latin-1")
            elif kind == b"IHDR":
                self.width, self.height, depth, colour = struct.unpack(">IIBB", body[:10])
                assert (depth, colour) == (8, 6), f"{path}: not 8-bit RGBA"
            position += 12 + length
        raw = zlib.decompress(packed)
        stride = self.width * 4
        assert len(raw) == (stride + 1) * self.height, f"{path}: {len(raw)} bytes of pixel rows"
        assert all(raw[row * (stride + 1)] == 0 for row in range(self.height)), f"{path}: filtered rows"
        self.rows = [raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)] for row in range(self.height)]
        self.title = chunks.get("Title")
        self.client = tuple(int(number) for number in chunks["Client"].split())

    def region(self, x, y, width, height):
        """The pixels of a rectangle given in client coordinates, as bytes."""
        left, top = self.client[0] + x, self.client[1] + y
        return b"".join(self.rows[top + row][left * 4:(left + width) * 4] for row in range(height))

    def darkest(self, x, y, width, height):
        """The least brightness (0 to 255) in a rectangle of the client area."""
        pixels = self.region(x, y, width, height)
        return min((pixels[i] * 299 + pixels[i + 1] * 587 + pixels[i + 2] * 114) // 1000
                   for i in range(0, len(pixels), 4))


class MenuCommand:
    def __init__(self, text):
        self.text = text


OPEN = MenuCommand("32500:1")
SETTINGS = MenuCommand("32500:2")
