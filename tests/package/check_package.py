#!/usr/bin/env python3
"""Makes the packages with cpack into an empty folder, unpacks each into another, checks that it holds
exactly the kit, and does the main job from the unpacked tree alone: the export settings pick a
translator, then "Open in TRIQ Engineer..." exports the model and starts the kit's TRIQ Engineer.
On Windows the programs run under Wine, in a prefix of this test's own, and every DLL that the
kit's files import must be in the kit or be a part of Windows. On Linux the Debian package is
unpacked with dpkg-deb, its control fields are checked, and the tree under usr/ runs the same job.

Usage: check_package.py --cpack CPACK --config CPackConfig.cmake --name TriqAddOn-V-SYSTEM
                        --platform linux|windows --programs DIR --modules DIR --version V
                        [--objdump OBJDUMP] [--readelf READELF] [--deb NAME] FILE...
FILE... are the paths (relative to the tree's root) the unpacked tree must hold, exactly.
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

# Wine programs start through the tests' launcher, which starts them the way every test does.
WINE_RUN = Path(__file__).resolve().parents[2] / "cmake" / "wine-run.sh"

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


def debian_file_name(args):
    code, architecture, stderr = run(["dpkg", "--print-architecture"])
    if code != 0:
        raise Failure(f"dpkg --print-architecture: {stderr}")
    return f"{args.deb}_{args.version}_{architecture.strip()}.deb"


def make_packages(args, work):
    """The archive, and on Linux the Debian package: exactly these, nothing else."""
    out = work / "package"
    code, stdout, stderr = run([args.cpack, "--config", args.config, "-B", str(out)])
    if code != 0:
        raise Failure(f"cpack failed ({code}):\n{stdout}\n{stderr}")
    expected = [args.name + (".zip" if args.platform == "windows" else ".tar.gz")]
    if args.deb:
        expected.append(debian_file_name(args))
    made = sorted(path.name for path in out.iterdir() if path.is_file())
    if made != sorted(expected):
        raise Failure(f"cpack made {made}, not exactly {expected}")
    return [out / name for name in expected]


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
    names = sorted(str(path.relative_to(kit)) for path in kit.rglob("*") if path.is_file() or path.is_symlink())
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
    """The unpacked kit runs where it lands: libraries are found from the file's own place, never in
    the build."""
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


def check_debian_package(deb, args):
    """The fields apt and dpkg show, and the dependencies dpkg-shlibdeps found."""
    fields = {}
    for field in ("Package", "Version", "Architecture", "Maintainer", "Description", "Depends"):
        code, stdout, stderr = run(["dpkg-deb", "--field", str(deb), field])
        if code != 0:
            raise Failure(f"dpkg-deb --field {deb.name} {field}: {stderr}")
        fields[field] = stdout.strip()
    if fields["Package"] != args.deb or fields["Version"] != args.version:
        raise Failure(f"the Debian package is {fields['Package']} {fields['Version']}, not {args.deb} {args.version}")
    if "<" not in fields["Maintainer"] or not fields["Description"]:
        raise Failure(f"the Debian package lacks a maintainer's address or a description: {fields}")
    depends = {entry.split()[0] for entry in fields["Depends"].split(",") if entry.strip()}
    if not {"libc6", "libstdc++6"} <= depends:
        raise Failure(f"the Debian package does not depend on the C and C++ runtimes: {fields['Depends']}")


def unpack_debian_package(deb, into):
    code, _, stderr = run(["dpkg-deb", "-x", str(deb), str(into)])
    if code != 0:
        raise Failure(f"dpkg-deb -x {deb.name}: {stderr}")
    if sorted(path.name for path in into.iterdir()) != ["usr"]:
        raise Failure(f"the Debian package installs {[path.name for path in into.iterdir()]}, not only usr/")
    return into / "usr"


def check_version(kit, args):
    host = kit / args.programs / "addon-host"
    code, stdout, stderr = run([str(host), "--version"])
    if code != 0 or stdout.strip() != f"addon-host {args.version}":
        raise Failure(f"{host} --version exited {code}: {stdout}{stderr}")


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
        return (["sh", str(WINE_RUN), str(program)] if self.windows else [str(program)]) + list(arguments)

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
        start_services = ["sh", str(WINE_RUN), "cmd", "/c", "exit"]  # makes the prefix the first time
        for command in (start_services, ["wineserver", "-k"], ["wineserver", "-w"], ["wineserver", "-p"],
                        start_services):
            subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        code, _, stderr = run(["sh", str(WINE_RUN), "reg", "import", self.native(reg_file)], env=self.env)
        if code != 0:
            raise Failure(f"wine reg import: {stderr}")
        return []


def main_job(kit, platform, work, args):
    """Settings, then open, with the kit's own host, SAF add-on, add-on and TRIQ Engineer, from the
    kit's own folder: a user runs the host by its path and names the add-on by its installed path."""
    programs = (kit / args.programs).resolve()
    job = work / "job"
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
                               platform.native(kit / args.modules / "TriqAddOn.apx"), command]
        host = programs / ("addon-host.exe" if platform.windows else "addon-host")
        code, stdout, stderr = run(platform.command(host, *arguments), env=env, cwd=kit)
        if code != 0:
            raise Failure(f"the {name} run exited {code}:\n{stdout}\n{stderr}")
        if "SafAddOn.apx" not in stdout:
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
    if Path(start["exe"].replace("Z:", "").replace("\\", "/")).parent.resolve() != programs:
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
    parser.add_argument("--deb", help="the Debian package's name (Linux)")
    parser.add_argument("--programs", required=True, help="the programs' folder in the tree")
    parser.add_argument("--modules", required=True, help="the add-on modules' folder in the tree")
    parser.add_argument("--version", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="triq-package-"))
    windows = args.platform == "windows"
    platforms = []
    try:
        packages = make_packages(args, work)
        trees = []
        kit = unpack(packages[0], work / "unpacked")
        if kit.name != args.name:
            raise Failure(f"the package's folder is {kit.name}, not {args.name}")
        trees.append((packages[0], kit))
        if args.deb:
            check_debian_package(packages[1], args)
            trees.append((packages[1], unpack_debian_package(packages[1], work / "debian-root")))
        for package, tree in trees:
            check_contents(tree, args.files)
            if windows:
                check_imports(tree, args.objdump)
            else:
                check_runpaths(tree, args.readelf)
                check_version(tree, args)
            job_folder = work / f"job-{package.name}"
            job_folder.mkdir()
            platforms.append(Platform(windows, job_folder))
            summary = main_job(tree, platforms[-1], job_folder, args)
            print(f"{package.name}: {len(args.files)} files; from the unpacked tree TRIQ Engineer opened the "
                  f"export ({summary['translator']}, {summary['nodes']} nodes, {summary['members']} members)")
    except Failure as failure:
        print("FAULT: " + str(failure))
        return 1
    finally:
        for platform in platforms:
            platform.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
