#!/usr/bin/env python3
"""Makes the packages with cpack into an empty folder, unpacks each into another, checks that it
holds exactly the kit, and does the main job from the unpacked tree alone: the export settings pick
a translator, then "Open in TRIQ Engineer..." exports the model and starts the kit's TRIQ Engineer.
On Linux that is the archive and the .deb (unpacked with dpkg-deb -x, its tree under usr/); every
file finds its libraries inside the tree. On Windows the programs run under Wine, in a prefix of
this test's own, and every DLL that the kit's files import must be in the kit or be a part of
Windows.

Usage: check_package.py --cpack CPACK --config CPackConfig.cmake --name TriqAddOn-V-SYSTEM --version V
                        --programs DIR --modules DIR --platform linux|windows [--objdump OBJDUMP]
                        [--readelf READELF] [--deb PACKAGE] FILE...
FILE... are the paths the unpacked tree must hold, exactly; DIR are the tree's folders of the
programs and of the libraries and modules.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

# What Windows itself provides; anything else a kit file imports must ship in the kit.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll",
                "ucrtbase.dll", "ntdll.dll"}

SETTINGS_SCRIPT = '''dialog 7001 "TRIQ Engineer Export Settings"
  select 4 #2
  click "OK"
'''
OPEN_SCRIPT = '''dialog 7000 "Information"
  click "OK"
'''


class Failure(Exception):
    pass


def run(command, env=None, cwd=None):
    result = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=300)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def make_packages(args, work):
    out = work / "package"
    code, stdout, stderr = run([args.cpack, "--config", args.config, "-B", str(out)])
    if code != 0:
        raise Failure(f"cpack failed ({code}):\n{stdout}\n{stderr}")
    archive = args.name + (".zip" if args.platform == "windows" else ".tar.gz")
    made = sorted(path.name for path in out.iterdir() if path.is_file())
    debs = [name for name in made if args.deb and name.startswith(f"{args.deb}_{args.version}_") and
            name.endswith(".deb")]
    if sorted([archive] + debs) != made or (args.deb and len(debs) != 1):
        raise Failure(f"cpack made {made}, not exactly {archive}" + (f" and {args.deb}_{args.version}_ARCH.deb"
                                                                      if args.deb else ""))
    return out / archive, (out / debs[0] if debs else None)


def unpack_deb(deb, into):
    """The tree dpkg would install, under `into`; checks the control fields a user relies on."""
    for field, wanted in (("Package", deb.name.split("_")[0]), ("Version", deb.name.split("_")[1])):
        code, stdout, stderr = run(["dpkg-deb", "--field", str(deb), field])
        if code != 0 or stdout.strip() != wanted:
            raise Failure(f"{deb.name}: field {field} is {stdout.strip()!r}, not {wanted!r} {stderr}")
    code, stdout, stderr = run(["dpkg-deb", "--field", str(deb), "Depends"])
    if code != 0 or "libc6" not in stdout or "libstdc++6" not in stdout:
        raise Failure(f"{deb.name}: Depends names no C and C++ runtime: {stdout.strip()!r} {stderr}")
    into.mkdir()
    code, stdout, stderr = run(["dpkg-deb", "-x", str(deb), str(into)])
    if code != 0:
        raise Failure(f"dpkg-deb -x {deb.name}: {stderr}")
    top = sorted(path.name for path in into.iterdir())
    if top != ["usr"]:
        raise Failure(f"{deb.name} installs {top}, not only under /usr")
    return into / "usr"


def unpack(archive, into):
    into.mkdir()
    if archive.name.endswith(".zip"):
        with zipfile.ZipFile(archive) as package:
            package.extractall(into)
            # zipfile drops the permission bits; the kit's programs run under Wine, which needs none.
    else:
        with tarfile.open(archive) as package:
            if hasattr(tarfile, "tar_filter"):
                package.extractall(into, filter="tar")
            else:
                package.extractall(into)
    folders = list(into.iterdir())
    if len(folders) != 1 or not folders[0].is_dir():
        raise Failure(f"the package holds {[p.name for p in folders]}, not one folder")
    return folders[0]


def check_contents(kit, expected):
    expected = [os.path.normpath(name) for name in expected]
    names = sorted(str(path.relative_to(kit)) for path in kit.rglob("*") if path.is_file())
    if names != sorted(expected):
        missing = sorted(set(expected) - set(names))
        extra = sorted(set(names) - set(expected))
        raise Failure(f"the kit is not exactly the expected files: missing {missing}, not expected {extra}")


def check_imports(kit, objdump):
    shipped = {path.name.lower() for path in kit.iterdir()}
    for path in sorted(kit.iterdir()):
        if path.suffix.lower() not in (".exe", ".dll", ".apx"):
            continue
        code, stdout, stderr = run([objdump, "-p", str(path)])
        if code != 0:
            raise Failure(f"{objdump} -p {path.name}: {stderr}")
        for line in stdout.splitlines():
            if "DLL Name:" in line:
                dll = line.split("DLL Name:")[1].strip().lower()
                if dll not in shipped and dll not in WINDOWS_DLLS:
                    raise Failure(f"{path.name} imports {dll}, which is neither in the kit nor a part of Windows")


def check_runpaths(kit, readelf):
    """The unpacked kit runs where it lands: libraries are found from the file's own place inside the
    tree, never in the build."""
    for path in sorted(kit.rglob("*")):
        if not path.is_file() or path.suffix == ".md":
            continue
        code, stdout, stderr = run([readelf, "-d", str(path)])
        if code != 0:
            raise Failure(f"{readelf} -d {path.name}: {stderr}")
        for line in stdout.splitlines():
            if "(RUNPATH)" in line or "(RPATH)" in line:
                entries = line.split("[", 1)[1].rstrip("]").split(":")
                if any(not entry.startswith("$ORIGIN") for entry in entries):
                    raise Failure(f"{path.name} looks for libraries outside the kit: {line.strip()}")
                for entry in entries:
                    folder = (path.parent / entry.replace("$ORIGIN", ".", 1)).resolve()
                    if not folder.is_dir() or not folder.is_relative_to(kit.resolve()):
                        raise Failure(f"{path.relative_to(kit)}: RUNPATH {entry} is no folder of the kit")


class Platform:
    def __init__(self, windows, work):
        self.windows = windows
        self.env = dict(os.environ)
        if windows:
            self.env["WINEPREFIX"] = str(work / "wineprefix")
            self.env.setdefault("WINEDEBUG", "-all")
            self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
            self.env.pop("WINEPATH", None)  # the kit must find its libraries by itself

    def stop(self):
        if self.windows:
            for command in (["wineserver", "-k"], ["wineserver", "-w"]):
                subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=120)

    def native(self, path):
        return "Z:" + str(path).replace("/", "\\") if self.windows else str(path)

    def command(self, program, *arguments):
        return (["wine", str(program)] if self.windows else [str(program)]) + list(arguments)

    def register_triq_engineer(self, folder, reg_file):
        key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\2.0"
        install_dir = self.native(folder).replace("\\", "\\\\")
        reg_file.write_text(f'Windows Registry Editor Version 5.00\n\n[{key}]\n"InstallDir"="{install_dir}"\n',
                            encoding="utf-8")
        if not self.windows:
            return ["--registry", str(reg_file)]
        # Wine's background services inherit the standard streams of the first Wine process: start
        # them detached from ours, so that later runs do not wait on them. The prefix's server stays
        # until stop() (Debian's ends whenever no Wine process is left, and kills a process that
        # starts meanwhile).
        for command in (["wineboot", "-i"], ["wineserver", "-k"], ["wineserver", "-w"], ["wineserver", "-p"],
                        ["wine", "cmd", "/c", "exit"]):
            subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        code, _, stderr = run(["wine", "reg", "import", self.native(reg_file)], env=self.env)
        if code != 0:
            raise Failure(f"wine reg import: {stderr}")
        return []


def main_job(kit, programs, modules, platform, work):
    """Settings, then open, with the kit's own host, SAF add-on, add-on and TRIQ Engineer."""
    job = work / ("job-" + kit.parent.name)
    (job / "exchange").mkdir(parents=True)
    options = platform.register_triq_engineer(programs, job / "machine.reg")
    if not platform.windows:
        options += ["--user-registry", str(job / "user.reg")]
    log = job / "triq-engineer-starts.log"
    env = dict(platform.env, TRIQ_ENGINEER_LOG=platform.native(log))
    for name, script, command in (("settings", SETTINGS_SCRIPT, "TRIQ Engineer Export Settings..."),
                                  ("open", OPEN_SCRIPT, "Open in TRIQ Engineer...")):
        (job / f"{name}.txt").write_text(script, encoding="utf-8")
        arguments = options + ["--project", platform.native(job / "house.project"),
                               "--exchange-folder", platform.native(job / "exchange"),
                               "--script", platform.native(job / f"{name}.txt"),
                               platform.native(modules / "TriqAddOn.apx"), command]
        host = programs / ("addon-host.exe" if platform.windows else "addon-host")
        code, stdout, stderr = run(platform.command(host, *arguments), env=env, cwd=kit)
        if code != 0:
            raise Failure(f"the {name} run exited {code}:\n{stdout}\n{stderr}")
        if f'SafAddOn.apx (SAF add-on) from "{platform.native(modules / "SafAddOn.apx")}"' not in stdout:
            raise Failure(f"the {name} run did not load the kit's SAF add-on:\n{stdout}")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not (log.exists() and log.read_text(encoding="utf-8").strip()):
        time.sleep(0.1)
    if not log.exists():
        raise Failure("TRIQ Engineer was not started")
    start = json.loads(log.read_text(encoding="utf-8").splitlines()[-1])
    workbook = platform.native(job / "exchange" / "ACToTRIQEngineer.xlsx")
    if start.get("status") != "opened" or start.get("args") != [workbook]:
        raise Failure(f"TRIQ Engineer did not open {workbook}: {start}")
    if Path(start["exe"].replace("Z:", "").replace("\\", "/")).parent.resolve() != programs.resolve():
        raise Failure(f"the TRIQ Engineer that started is not the kit's: {start['exe']}")
    summary = start["summary"]
    if not summary.get("translator") or summary.get("nodes", 0) <= 0 or summary.get("members", 0) <= 0:
        raise Failure(f"TRIQ Engineer's summary is incomplete: {summary}")
    return summary


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--name", required=True, help="the package's name without its suffix")
    parser.add_argument("--platform", choices=("linux", "windows"), required=True)
    parser.add_argument("--objdump", help="the PE objdump, to read the imports (Windows)")
    parser.add_argument("--readelf", default="readelf", help="to read the library search paths (Linux)")
    parser.add_argument("--deb", help="the Debian package's name, when cpack makes one too")
    parser.add_argument("--version", required=True)
    parser.add_argument("--programs", required=True, help="the tree's folder of the programs")
    parser.add_argument("--modules", required=True, help="the tree's folder of the libraries and modules")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="triq-package-"))
    platform = None
    try:
        archive, deb = make_packages(args, work)
        kit = unpack(archive, work / "unpacked")
        if kit.name != args.name:
            raise Failure(f"the package's folder is {kit.name}, not {args.name}")
        trees = [kit] + ([unpack_deb(deb, work / "deb")] if deb else [])
        platform = Platform(args.platform == "windows", work)
        for tree in trees:
            check_contents(tree, args.files)
            if args.platform == "windows":
                check_imports(tree, args.objdump)
            else:
                check_runpaths(tree, args.readelf)
            summary = main_job(tree, tree / args.programs, tree / args.modules, platform, work)
    except Failure as failure:
        print("FAULT: " + str(failure))
        return 1
    finally:
        if platform:
            platform.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{archive.name}{' and ' + deb.name if deb else ''}: {len(args.files)} files; from each unpacked tree "
          f"TRIQ Engineer opened the export "
          f"({summary['translator']}, {summary['nodes']} nodes, {summary['members']} members)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
