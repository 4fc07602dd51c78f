#!/usr/bin/python3
"""Runs addon-host as a process on the test modules, one case of the table below per call.

    host_cases.py --list [--emulated]
    host_cases.py --case ID --host PATH --fixtures DIR [--emulator WRAPPER]

Every case runs in a folder of its own. Arguments may name a test module as {Good}, {Peer}, ...
(HostFixture<Name>.apx in the fixtures folder) and a file of the case's folder as {work}/name;
under an emulator (Wine) they are passed as Windows paths. Standard library only.
"""
import argparse
import os
import re
import resource
import signal
import shutil
import subprocess
import sys
import tempfile
import zipfile
from dataclasses import dataclass, field
from typing import Callable, Optional


@dataclass
class Run:
    args: list
    exit: int
    expect: list = field(default_factory=list)  # regex, or (regex, exact count); multi-line mode
    reject: list = field(default_factory=list)
    env: dict = field(default_factory=dict)
    before: Optional[Callable] = None  # before(work, state)
    errors: list = field(default_factory=list)  # regex that standard error alone must match
    file_size_limit: Optional[Callable] = None  # limit(work, state) -> bytes a file may grow to (POSIX)
    unprivileged: bool = False  # run as a user without privileges (root drops them with setpriv)


@dataclass
class Case:
    id: str
    what: str
    runs: list
    saf: bool = False  # without it the run gets --no-saf-addon
    platform: Optional[str] = None  # "native" or "emulated": the case is only for that build
    check: Optional[Callable] = None  # check(work, state) -> error text or None


def write(name, text):
    def before(work, state):
        with open(os.path.join(work, name), "w", encoding="utf-8") as file:
            file.write(text)
    return before


def make_folder(name):
    def before(work, state):
        os.makedirs(os.path.join(work, name), exist_ok=True)
    return before


def exchange_default(kind):
    """The default exchange folder under {work}/tmp (TMPDIR), made in a way the host must refuse."""
    def before(work, state):
        temporary = os.path.join(work, "tmp")
        os.makedirs(temporary, exist_ok=True)
        folder = os.path.join(temporary, "addon-host-exchange-%d" % os.geteuid())
        if kind == "open to others":
            os.mkdir(folder)
            os.chmod(folder, 0o777)
        elif kind == "readable by the group":
            os.mkdir(folder)
            os.chmod(folder, 0o750)
        elif kind == "a link":
            os.mkdir(os.path.join(work, "elsewhere"), 0o700)
            os.symlink(os.path.join(work, "elsewhere"), folder)
        elif kind == "a file":
            open(folder, "w").close()
    return before


def exchange_default_case(case_id, kind, reason):
    return Case(case_id, "a default exchange folder that is %s is refused with a clear error" % kind, [
        Run(["{Good}", "Say Hello"], 0, [
            r"^host: error: exchange folder: \".*addon-host-exchange-\d+\" is refused as this user's private "
            r"folder: " + reason,
            r"^fixture: special folder 7 -> 0x[0-9A-F]{8} $",
        ], env={"TMPDIR": "{work}/tmp"}, before=exchange_default(kind))], platform="native")


def copy_fixture(variant, name):
    def before(work, state):
        shutil.copyfile(os.path.join(state["fixtures"], "HostFixture%s.apx" % variant), os.path.join(work, name))
    return before


def damage_project(work, state):
    path = os.path.join(work, "p.proj")
    with open(path, "rb") as file:
        data = bytearray(file.read())
    middle = len(data) // 2
    data[middle] = ord("x") if data[middle] != ord("x") else ord("y")
    with open(path, "wb") as file:
        file.write(data)
    state["damaged"] = bytes(data)


def project_unchanged(work, state):
    with open(os.path.join(work, "p.proj"), "rb") as file:
        if file.read() != state["damaged"]:
            return "the damaged project file was changed"
    leftovers = [name for name in os.listdir(work) if name.startswith("p.proj.")]
    return "files left beside the project: %s" % leftovers if leftovers else None


def project_holds(*patterns):
    def check(work, state):
        with open(os.path.join(work, "p.proj"), encoding="utf-8") as file:
            text = file.read()
        for pattern in patterns:
            if not re.search(pattern, text, re.M):
                return "the project file does not match %r:\n%s" % (pattern, text[-600:])
        leftovers = [name for name in os.listdir(work) if name.startswith("p.proj.")]
        return "files left beside the project: %s" % leftovers if leftovers else None
    return check


def workbook_written(work, state):
    path = os.path.join(work, "exchange", "fixture.xlsx")
    try:
        with zipfile.ZipFile(path) as workbook:
            names = workbook.namelist()
            strings = workbook.read("xl/sharedStrings.xml").decode("utf-8")
    except (OSError, KeyError, zipfile.BadZipFile) as error:
        return "no readable workbook at %s: %s" % (path, error)
    for part in ("[Content_Types].xml", "xl/workbook.xml"):
        if part not in names:
            return "the workbook lacks %s (it has %s)" % (part, names)
    return None if "Fixture Translator" in strings else "the workbook does not name the translator"


def nothing_written(work, state):
    path = os.path.join(work, "exchange", "fixture.xlsx")
    return "the failing save wrote %s" % path if os.path.exists(path) else None


def unicode_files_written(work, state):
    for name in ("Prøject 項目.proj", os.path.join("exchange ü 😀", "fixture.xlsx")):
        if not os.path.isfile(os.path.join(work, name)):
            return "%s was not written (the folder holds %s)" % (name, os.listdir(work))
    return None


def mark_read_only(name):
    def before(work, state):
        path = os.path.join(work, name)
        os.chmod(path, 0o444)
        with open(path, "rb") as file:
            state["kept"] = file.read()
    return before


def kept_as_it_was(name):
    def check(work, state):
        path = os.path.join(work, name)
        with open(path, "rb") as file:
            if file.read() != state["kept"]:
                return "%s was changed" % name
        leftovers = [entry for entry in os.listdir(work) if entry.startswith(name + ".")]
        return "files left beside %s: %s" % (name, leftovers) if leftovers else None
    return check


def unlock_and_compare(folder, name):
    """The folder made writable again (so that the case's folder can go), and `name` as it was."""
    def check(work, state):
        os.chmod(os.path.join(work, folder), 0o755)
        return kept_as_it_was(name)(os.path.join(work, folder), state)
    return check


def size_of(name, more=0):
    """A file size limit: the size `name` has now, plus `more` bytes."""
    return lambda work, state: os.path.getsize(os.path.join(work, name)) + more


def saved_size_matches(work, state, name):
    told = re.search(r"^host: saved the SAF workbook .* \((\d+) bytes\)$", state["output"], re.M)
    size = os.path.getsize(os.path.join(work, name))
    return None if told and int(told.group(1)) == size else "the host told %s, the file has %d bytes" % (
        told.group(0) if told else "no size", size)


def file_matches(name, pattern):
    def check(work, state):
        with open(os.path.join(work, name), encoding="utf-8") as file:
            text = file.read()
        return None if re.search(pattern, text, re.M) else "%s does not match %r:\n%s" % (name, pattern, text)
    return check


EXCHANGE = ["--exchange-folder", "{work}/exchange"]
PASSED = r"^host: validation passed"
ONE_PROBLEM = r"^host: validation failed: 1 problem\(s\)"
REFUSED = "0x81060391"

CASES = [
    Case("good_lifecycle", "a well-behaved module goes through every step and its menu is shown", [
        Run(["{Good}", "Say Hello"], 0, [
            r"^host: loaded HostFixtureGood\.apx from \".*HostFixtureGood\.apx\"",
            (r"^fixture: loaded, fresh state", 1),
            r"^host: HostFixtureGood\.apx: module id 1001:2002",
            r"^host: HostFixtureGood\.apx: token #1",
            r'^host:   name "Host Fixture"',
            r'^host:   description "A module for testing addon-host"',
            r'^host:   menu 32500 "Host Fixture Menu" \(prompt "Host Fixture Menu"; prompts 32600, position 18, '
            r'flags 0\)$',
            r'^host:     item 1 "Say Hello" flags \[ES E3 ED EM\] icon 10001 prompt "Say Hello"$',
            r'^host:     item 2 "Count Runs\.\.\." flags \[ES\] no icon prompt "Count Runs\.\.\."$',
            r'^host:     item 8 "Lend Token" flags \[\] no icon prompt "Lend Token"$',
            r'^host: command 32500:1 "Say Hello" -> 0',
            r"^fixture: special folder 7 -> 0 .*addon-host-exchange(-\d+)?$",
            r"^fixture: special folder 5 -> 0x81060014$",
            r"^fixture: unloaded$",
            r"^host: unloaded HostFixtureGood\.apx$",
            PASSED,
        ], reject=[r"FAIL"])]),
    Case("command_forms", "a command is named by text, with or without suffix and dots, or by number", [
        Run(["{Good}", "32500:1", "Say Hello^ES^E3^ED^EM^10001", "Say Hello", "Count Runs", "Count Runs...",
             "32500:9"], 0, [
            (r'^host: command 32500:1 "Say Hello" -> 0', 3),
            (r'^host: command 32500:2 "Count Runs\.\.\." -> 0', 2),
            r"^host: command 32500:9 \(not an item of the menu\) -> 0",
            r"^fixture: item 9 ignored",
            PASSED])]),
    Case("unknown_command", "a command that no menu holds aborts the run, which still unloads the module", [
        Run(["{Good}", "Say Goodbye"], 2, [
            r'command "Say Goodbye" is no menu item of the modules \(items: "Say Hello", "Count Runs\.\.\.", ',
            r"^fixture: unloaded$", r"^host: run aborted"])]),
    Case("unknown_menu", "a command for a menu without a handler, or never registered, aborts the run", [
        Run(["{Good}", "999:1"], 2, [r"no module installed a handler for menu 999"]),
        Run(["--empty-slot", "AddMenuFromResource", "{Good}", "32500:1"], 2, [
            r"HostFixtureGood\.apx registered no menu 32500, so none of its items can be chosen",
            r"^fixture: unloaded$"], reject=[r"^host: command 32500:1 "])]),
    Case("not_a_module", "a file that is not a loadable module", [
        Run(["{work}/not-a-module.apx"], 2, [r'cannot load ".*not-a-module\.apx" as an add-on module: '],
            before=write("not-a-module.apx", "just text\n"))]),
    Case("missing_file", "a module file that does not exist or is a folder stops the run before the SAF add-on loads", [
        Run(["{work}/nowhere.apx"], 2, [r'^addon-host: cannot load ".*nowhere\.apx" as an add-on module: it does not '
                                        r'exist; name an existing module file \(see --help\)$'], reject=[r"^host: "]),
        Run(["{work}/folder.apx"], 2, [r'^addon-host: cannot load ".*folder\.apx" as an add-on module: it is not a '
                                       r'file'], reject=[r"^host: "], before=make_folder("folder.apx"))], saf=True),
    Case("missing_export", "a module without SetImportedFuncAddrs is refused and unloaded", [
        Run(["{NoExport}"], 2, [r"HostFixtureNoExport\.apx is not an add-on module: it does not export "
                                r"SetImportedFuncAddrs", r"^host: unloaded HostFixtureNoExport\.apx$"])]),
    Case("wrong_version", "an entry table with another version word is refused", [
        Run(["{WrongVersion}"], 2, [r"HostFixtureWrongVersion\.apx refused: its entry table has version word "
                                    r"0x001B0001 and level 28000 \(this host takes 0x001C0001 and 28000\)",
                                    r"^host: unloaded HostFixtureWrongVersion\.apx$"],
            reject=[r"^host:   name"])]),
    Case("early_service", "a service called before InstallHandlers is reported and refused", [
        Run(["{EarlyService}"], 1, [
            r"^host: FAIL: GetSpecialFolder \(slot 624\): called by the module from InstallHandlers until ReleaseData "
            r"returns: HostFixtureEarlyService\.apx called it \(state: described, during RegisterMenus\) before the "
            r"host lent it a token; refused$",
            r"^fixture: special folder before InstallHandlers -> " + REFUSED, ONE_PROBLEM])]),
    Case("late_menu", "AddMenuFromResource outside RegisterMenus is reported and refused", [
        Run(["{LateMenu}"], 1, [
            r"^host: FAIL: AddMenuFromResource \(slot 40\): called by the module inside RegisterMenus: "
            r"HostFixtureLateMenu\.apx called it \(state: menus registered, during InstallHandlers\); refused$",
            r"^fixture: menu after RegisterMenus -> " + REFUSED, ONE_PROBLEM])]),
    Case("wrong_token", "a token the host did not issue is reported and refused", [
        Run(["{WrongToken}", "Say Hello"], 1, [
            r"^host: FAIL: GetSpecialFolder \(slot 624\): token first: the one this host lent the module it is "
            r"calling: HostFixtureWrongToken\.apx passed token \S+ \(not issued\) that this host did not issue; "
            r"refused$",
            r"^fixture: special folder 7 -> " + REFUSED, ONE_PROBLEM])]),
    Case("other_thread", "a service called on another thread is reported and refused", [
        Run(["{OtherThread}", "Say Hello"], 1, [
            r"^host: FAIL: GetSpecialFolder \(slot 624\): called on the thread that loaded the module: "
            r"HostFixtureOtherThread\.apx called it on another thread; refused$",
            r"^fixture: special folder 7 -> " + REFUSED, ONE_PROBLEM])]),
    Case("leaked_handle", "a memory handle the module never frees fails the run", [
        Run(["{Leak}"], 1, [r"^host: FAIL: 1 memory handle\(s\) more alive after unloading than before loading",
                            ONE_PROBLEM])]),
    Case("use_after_release", "the token kept and used after ReleaseData is reported and refused", [
        Run(["{UseAfterRelease}"], 1, [
            r"^host: FAIL: ReleaseData \(entry 32\): owns: gives the token back: HostFixtureUseAfterRelease\.apx "
            r"still holds token #1 after ReleaseData$",
            r"^host: FAIL: GetSpecialFolder \(slot 624\): token first: the one this host lent the module it is "
            r"calling: the token of HostFixtureUseAfterRelease\.apx \(state: released, during unloading\) after it "
            r"was given back; refused$",
            r"^fixture: special folder while unloading -> " + REFUSED, r"^host: validation failed: 2 problem\(s\)"])]),
    Case("keeps_token", "a module that still holds its token after ReleaseData fails the run", [
        Run(["{KeepsToken}"], 1, [
            r"^host: FAIL: ReleaseData \(entry 32\): owns: gives the token back: HostFixtureKeepsToken\.apx still "
            r"holds token #1 after ReleaseData$", ONE_PROBLEM])]),
    Case("stays_loaded", "a module that keeps itself loaded is reported", [
        Run(["{Pinned}"], 1, [r"^host: FAIL: HostFixturePinned\.apx stays loaded after the host unloaded it$",
                              ONE_PROBLEM])]),
    Case("early_callbacks", "the callbacks before the table answer without doing anything", [
        Run(["--early-callbacks", "{Good}", "Say Hello"], 0, [
            r"^host: HostFixtureGood\.apx: before the table: ReportEnvironment -> 0$",
            r"^host: HostFixtureGood\.apx: before the table: RegisterMenus -> 0x81060001$",
            r"^host: HostFixtureGood\.apx: before the table: InstallHandlers -> 0x81060001$",
            r"^host: HostFixtureGood\.apx: before the table: ReleaseData -> 0x81060001$",
            r'^host: command 32500:1 "Say Hello" -> 0', PASSED])]),
    Case("skip_release", "without ReleaseData the module unloads with its token still set", [
        Run(["--skip-release", "{Good}"], 0, [
            r"^host: HostFixtureGood\.apx: ReleaseData skipped \(--skip-release\)$",
            r"^fixture: unloaded without ReleaseData$", PASSED])]),
    Case("load_twice", "the short path unloads the module and the second load starts afresh", [
        Run(["--load-twice", "{Good}", "Say Hello"], 0, [
            (r"^fixture: loaded, fresh state$", 2),
            r"^host: unloaded HostFixtureGood\.apx \(first load\)$",
            r"^host: HostFixtureGood\.apx: token #1$",
            r"^host: unloaded HostFixtureGood\.apx$", PASSED], reject=[r"state left over"])]),
    Case("timing", "--timing reports the main module's load, lifecycle and unload once, after the unload", [
        Run(["--timing", "{Good}", "Say Hello"], 0, [
            (r"^host: timing: load, lifecycle and unload of the module took [1-9][0-9]* ns$", 1),
            r"^host: unloaded HostFixtureGood\.apx\nhost: timing: ", PASSED]),
        Run(["{Good}"], 0, [PASSED], reject=[r"timing"])]),
    Case("empty_slot_by_name", "a slot left empty answers the module's own missing-service code", [
        Run(["--empty-slot", "GetSpecialFolder", "{Good}", "Say Hello"], 0, [
            r"^fixture: special folder 7 -> 0x81060387", PASSED])]),
    Case("empty_slot_by_offset", "InstallHandlers passing on the empty slot's code is reported, not failed", [
        Run(["--empty-slot", "200", "{Good}"], 0, [
            r"^host: HostFixtureGood\.apx: InstallHandlers answered 0x81060387, the code of the slot left empty "
            r"by --empty-slot: SetMenuCommandHandler \(slot 200\)$",
            PASSED], reject=[r"FAIL"])]),
    Case("empty_slot_unknown", "an unknown slot name is a usage error", [
        Run(["--empty-slot", "Frobnicate", "{Good}"], 2, [
            r'option --empty-slot: "Frobnicate" names no served slot \(AddMenuFromResource 40, '])]),
    Case("trace_and_save", "the trace shows decoded calls; SaveProjectAs writes the SAF workbook", [
        Run(["--trace"] + EXCHANGE + ["{Good}", "Save Workbook"], 0, [
            r"^host: AddMenuFromResource\(menu=32500, prompts=32600, position=18, flags=0\) -> 0$",
            r"^host: SetMenuCommandHandler\(token=#1, menu=32500, handler=set\) -> 0$",
            r"^host: GetSpecialFolder\(token=#1, code='GSPF', folder=7\) -> 0, location=\".*exchange\"$",
            r"^host: SaveProjectAs\(token=#1, code='SAVE', type=67, file=\".*fixture\.xlsx\", "
            r"translator=\"Fixture Translator\"\) -> 0$",
            r"^host: SaveProjectAs\(token=#1, code='SAVE', type=66, .*\) -> 0x81060010, only file type 67",
            r"^fixture: save -> 0$", r"^fixture: save type 66 -> 0x81060010$", PASSED],
            before=make_folder("exchange"))],
         check=workbook_written),
    Case("exchange_default_private", "the default exchange folder is made for this user alone", [
        Run(["{Good}", "Say Hello"], 0, [
            r"^fixture: special folder 7 -> 0 .*/tmp/addon-host-exchange-\d+$", PASSED,
        ], env={"TMPDIR": "{work}/tmp"}, before=exchange_default("missing"))],
        platform="native", check=lambda work, state: None if oct(os.stat(os.path.join(
            work, "tmp", "addon-host-exchange-%d" % os.geteuid())).st_mode & 0o7777) == "0o700" else "not mode 0700"),
    exchange_default_case("exchange_default_open_to_others", "open to others",
                          r"others have access to it \(mode 0777, not 0700\)$"),
    exchange_default_case("exchange_default_group_readable", "readable by the group",
                          r"others have access to it \(mode 0750, not 0700\)$"),
    exchange_default_case("exchange_default_link", "a link", r"it is a symbolic link$"),
    exchange_default_case("exchange_default_file", "a file", r"it is not a folder$"),
    Case("exchange_folder_as_given", "a folder named with --exchange-folder is handed out, not created", [
        Run(["--trace", "--exchange-folder", "{work}/missing/deeper", "{Good}", "Say Hello"], 0, [
            r"^host: GetSpecialFolder\(token=#1, code='GSPF', folder=7\) -> 0, location=\".*deeper\" \(no such "
            r"folder\)$", r"^fixture: special folder 7 -> 0 .*deeper$", PASSED])],
         check=lambda work, state: "the folder was created" if os.path.exists(os.path.join(work, "missing")) else None),
    Case("delete_before_commands", "a file is deleted once the modules are initialised, before the commands", [
        Run(["--delete-before-commands", "{work}/gone.txt", "{Good}", "Say Hello"], 0, [
            r"^host: HostFixtureGood\.apx: token #1$(.|\n)*^host: deleted \".*gone\.txt\" before the commands$"
            r"(.|\n)*^host: command 32500:1 ", PASSED], before=write("gone.txt", "here\n")),
        Run(["--delete-before-commands", "{work}/gone.txt", "{Good}", "Say Hello"], 2, [
            r"--delete-before-commands: cannot delete \".*gone\.txt\"", r"^fixture: unloaded$"],
            reject=[r"^fixture: hello"])],
         check=lambda work, state: "gone.txt is still there" if os.path.exists(os.path.join(work, "gone.txt")) else None),
    Case("save_fails", "--save-fails makes SaveProjectAs answer the code and write nothing", [
        Run(["--save-fails", "0x81234567"] + EXCHANGE + ["{Good}", "Save Workbook"], 0, [
            r"^fixture: save -> 0x81234567$", PASSED], before=make_folder("exchange"))], check=nothing_written),
    Case("save_fails_why", "a save that fails tells why on standard error; the module gets its error code", [
        Run(EXCHANGE + ["{Good}", "Save Workbook"], 0, [r"^fixture: save -> 0x[0-9A-F]{8}$", PASSED],
            errors=[r'^host: error: the SAF workbook ".*fixture\.xlsx" was not saved: .*it is a folder'],
            before=make_folder("exchange/fixture.xlsx")),
        Run(["--exchange-folder", "{work}/" + "long" * 80, "{Good}", "Save Workbook"], 0,
            [r"^fixture: save -> 0x[0-9A-F]{8}$", PASSED],
            errors=[r'^host: error: the SAF workbook ".*fixture\.xlsx" was not saved: .*File name too long']),
        Run(["--exchange-folder", "{work}/full", "{Good}", "Save Workbook"], 0,
            [r"^fixture: save -> 0x[0-9A-F]{8}$", PASSED],
            errors=[r'^host: error: the SAF workbook ".*fixture\.xlsx" was not saved: .*File too large'],
            before=make_folder("full"), file_size_limit=lambda work, state: 1000)],
         platform="native",
         check=lambda work, state: "the failed save left %s" % os.listdir(os.path.join(work, "full"))
         if os.listdir(os.path.join(work, "full")) else None),
    Case("save_tells_where", "a save names the workbook it wrote and its size", [
        Run(EXCHANGE + ["{Good}", "Save Workbook"], 0, [
            r'^host: saved the SAF workbook ".*exchange[/\\]fixture\.xlsx" \((\d+) bytes\)$', PASSED],
            before=make_folder("exchange"))],
         check=lambda work, state: saved_size_matches(work, state, os.path.join("exchange", "fixture.xlsx"))),
    Case("project_round_trip", "add-on objects are saved in the project and read back by the next run", [
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs"], 0, [
            r'created from the sample project', r"^fixture: run count 1 -> 0$", PASSED]),
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs", "Count Runs"], 0, [
            r"opened: 1 add-on object\(s\)", r"^fixture: run count 2 -> 0$", r"^fixture: run count 3 -> 0$",
            PASSED])],
         check=project_holds(r"\Aaddon-host project 1\nmodel \d+\n", r'^object 1001 2002 \S+ "RunCount" 33$',
                             r"^objects 1$", r"^checksum [0-9a-f]{8}\n\Z")),
    Case("unicode_paths", "paths outside ASCII reach the host unchanged", [
        Run(["--project", "{work}/Prøject 項目.proj", "--exchange-folder", "{work}/exchange ü 😀", "{Good}",
             "Save Workbook", "Count Runs"], 0, [
            r'^host: project ".*Prøject 項目\.proj" created', r"^fixture: save -> 0$", PASSED],
            before=make_folder("exchange ü 😀"))],
         check=unicode_files_written),
    Case("damaged_project", "a damaged project file is refused and left exactly as it was", [
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs"], 0, [PASSED]),
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs"], 2, [
            r"project refused \(the file is left as it is\): .*p\.proj:\d+: "], reject=[r"^fixture: run count"],
            before=damage_project)],
         check=project_unchanged),
    Case("project_read_only", "a project marked read-only is refused before any module loads, in every mode", [
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs"], 0, [PASSED]),
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs"], 2, [], reject=[r"fixture: loaded"],
            errors=[r'^host: error: project refused \(the file is left as it is\): it cannot be saved: '
                    r'".*p\.proj": the file is marked read-only'], before=mark_read_only("p.proj")),
        Run(["--interactive", "--project", "{work}/p.proj", "{Good}", "Count Runs"], 2, [],
            reject=[r"fixture: loaded"], errors=[r'p\.proj": the file is marked read-only'],
            env={"XDG_CONFIG_HOME": "{work}/config"})],
         check=kept_as_it_was("p.proj")),
    Case("project_not_permitted", "a project in a folder this user may not write is refused before any module "
         "loads", [
        Run(["--project", "{work}/locked/p.proj", "{Good}", "Count Runs"], 0, [PASSED], before=make_folder("locked")),
        Run(["--project", "{work}/locked/p.proj", "{Good}", "Count Runs"], 2, [], reject=[r"fixture: loaded"],
            errors=[r'^host: error: project refused \(the file is left as it is\): it cannot be saved: '
                    r'".*p\.proj": (its folder ".*locked" takes no new files|this user may not write it): '
                    r'Permission denied$'],
            before=lambda work, state: (os.chmod(os.path.join(work, "locked"), 0o555),
                                        state.update(kept=open(os.path.join(work, "locked", "p.proj"), "rb").read())),
            unprivileged=True)],
         platform="native", check=unlock_and_compare("locked", "p.proj")),
    Case("project_write_fails", "a change the project file cannot take is told at once on standard error and "
         "ends the run with exit 2 after that command", [
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs"], 0, [PASSED]),
        Run(["--project", "{work}/p.proj", "{Good}", "Count Runs", "Count Runs"], 2, [
            r"^fixture: run count 2 -> 0$",
            r"^fixture: unloaded$"],
            reject=[r"run count 3", PASSED],
            errors=[r'^host: error: the project cannot be saved: ".*p\.proj": cannot write: File too large; its '
                    r'last change is only in memory$',
                    r'^host: error: a change could not be saved: the project cannot be saved: ',
                    r"^host: run aborted$"],
            before=lambda work, state: state.update(kept=open(os.path.join(work, "p.proj"), "rb").read()),
            file_size_limit=size_of("p.proj", -1))],
         platform="native", check=kept_as_it_was("p.proj")),
    Case("options_files_read_only", "a user registry or translators file marked read-only is refused before "
         "the run", [
        Run(["--user-registry", "{work}/user.reg", "{Good}"], 2, [], reject=[r"fixture: loaded"],
            errors=[r'^host: error: option --user-registry: cannot be saved: ".*user\.reg": the file is marked '
                    r'read-only'],
            before=lambda work, state: (write("user.reg", "Windows Registry Editor Version 5.00\n")(work, state),
                                        mark_read_only("user.reg")(work, state))),
        Run(["--saf-translators", "{work}/translators.txt", "{Good}"], 2, [], reject=[r"fixture: loaded"],
            errors=[r'^host: error: option --saf-translators: cannot be saved: ".*translators\.txt": the file is '
                    r'marked read-only'],
            before=lambda work, state: (write("translators.txt", "SAF Default\n")(work, state),
                                        mark_read_only("translators.txt")(work, state)))],
         platform="native"),
    Case("project_is_a_folder", "a folder given as the project is refused with a clear error", [
        Run(["--project", "{work}/folder.proj", "{Good}", "Count Runs"], 2, [
            r"^host: error: cannot open the project: .*folder\.proj: is a folder, not a file$"],
            reject=[r"^fixture: run count", r"terminate"], before=make_folder("folder.proj"))]),
    Case("objects_apart", "one add-on can neither read nor change another's objects", [
        Run(["--saf-addon", "{Peer}", "--project", "{work}/p.proj", "{Good}", "Probe Peer"], 0, [
            r"^host: loaded HostFixturePeer\.apx \(SAF add-on\)",
            r"^fixture: peer asked to make its object, silent true$",
            r"^fixture: peer made its object -> 0$",
            r"^fixture: peer object hidden \(lookup 0, read 0x81060014, modify 0x81060014\)$",
            r"^fixture: command to nobody -> 0x81060390$",
            r"^host: HostFixturePeer\.apx \(SAF add-on\): handles still acquired 0, bad or double releases 0$",
            PASSED])],
         saf=True, check=project_holds(r'^object 253635900 287454020 \S+ "Secret" 70656572206f6e6c79$',
                                       r"^objects 1$")),
    Case("borrowed_token", "a module using another module's token is reported and refused", [
        Run(["--saf-addon", "{Peer}", "{Good}", "Lend Token"], 1, [
            r"^host: FAIL: GetAddOnObjectGuid \(slot 4336\): token first: the one this host lent the module it is "
            r"calling: the token of HostFixtureGood\.apx while the host was calling HostFixturePeer\.apx \(SAF "
            r"add-on\); refused$",
            r"^fixture: lent token -> " + REFUSED, ONE_PROBLEM])], saf=True),
    Case("saf_beside_the_host", "without an option the SAF add-on beside the host is loaded first", [
        Run(["{Good}"], 0, [
            r"^host: loaded SafAddOn\.apx \(SAF add-on\) from \".*SafAddOn\.apx\"(.|\n)*"
            r"^host: loaded HostFixtureGood\.apx",
            r"^host: unloaded HostFixtureGood\.apx\n(.|\n)*^host: unloaded SafAddOn\.apx \(SAF add-on\)$",
            r"^host: SafAddOn\.apx \(SAF add-on\): handles still acquired 0, bad or double releases 0$",
            r"^host: HostFixtureGood\.apx: token #2$", PASSED])], saf=True),
    Case("saf_handles_open", "a SAF add-on reporting handles still acquired fails the run", [
        Run(["--saf-addon", "{Peer}", "{Good}"], 1, [
            r"^host: FAIL: HostFixturePeer\.apx \(SAF add-on\) reports 2 handle\(s\) still acquired and 0 bad or "
            r"double release\(s\)$", ONE_PROBLEM], env={"FIXTURE_PEER_OPEN_HANDLES": "2"})], saf=True),
    Case("saf_missing", "a SAF add-on path that does not exist aborts the run", [
        Run(["--saf-addon", "{work}/none.apx", "{Good}"], 2,
            [r'^addon-host: option --saf-addon: cannot load ".*none\.apx" as an add-on module: it does not exist'],
            reject=[r"^host: "])], saf=True),
    Case("environment", "the options reach the modules through the environment and the version", [
        Run(["--saf-fail", "SSTD=0x81234567", "--saf-fail", "LADA=5", "--saf-translators", "{work}/translators.txt",
             "--host-version", "26", "--build", "3999", "{Good}", "Show Environment"], 0, [
            r'^fixture: SAF_ADDON_FAIL "SSTD=0x81234567,LADA=0x00000005"$',
            r'^fixture: SAF_TRANSLATORS_FILE ".*translators\.txt"$',
            r"^fixture: version 26 build 3999$", PASSED])]),
    Case("environment_registries", "the registry files reach the modules through the environment", [
        Run(["--registry", "{work}/machine.reg", "--user-registry", "{work}/user.reg", "{Good}", "Show Environment"], 0, [
            r'^fixture: HOST_REGISTRY_FILE ".*machine\.reg"$',
            r'^fixture: HOST_USER_REGISTRY_FILE ".*user\.reg"$', PASSED],
            before=write("machine.reg", "Windows Registry Editor Version 5.00\n"))], platform="native"),
    Case("environment_default", "without the options the host is version 28 build 5000", [
        Run(["{Good}", "Show Environment"], 0, [r"^fixture: version 28 build 5000$", r"^fixture: SAF_ADDON_FAIL unset$",
                                                PASSED])]),
    Case("launch_fails", "--launch-fails makes the launcher answer the code", [
        Run(["--launch-fails", "0x81060042", "{Good}", "Launch"], 0, [r"^fixture: launch -> 0x81060042$", PASSED])]),
    Case("launch_throws", "--launch-throws makes the launcher throw", [
        Run(["--launch-throws", "{Good}", "Launch"], 0, [r"^fixture: launch threw: ", PASSED])]),
    Case("dialogs_cancelled", "by default every alert gets its last button and is written to the transcript", [
        Run(["{Good}", "Ask"], 0, [
            r'^alert error: "Fixture question" / "Go on\?" \[1 "Yes", 2 "No"\] -> 2 "No"$',
            r"^fixture: alert -> 2$", PASSED])]),
    Case("dialogs_scripted", "a scenario answers the alert", [
        Run(["--script", "{work}/scenario.txt", "{Good}", "Ask"], 0, [r"^fixture: alert -> 1$", PASSED],
            before=write("scenario.txt", 'alert "Yes" expect "Fixture question"\n'))]),
    Case("dialogs_script_fails", "an unused scenario entry fails the run", [
        Run(["--script", "{work}/scenario.txt", "{Good}", "Ask"], 1, [
            r"^host: FAIL: the dialog driver reports 1 error\(s\)$", ONE_PROBLEM],
            before=write("scenario.txt", 'alert "Yes"\nalert "No"\n'))]),
    Case("dialogs_script_unreadable", "a scenario that does not parse aborts before loading", [
        Run(["--script", "{work}/scenario.txt", "{Good}"], 2, [r"dialog script: .*scenario\.txt:1: "],
            reject=[r"fixture: loaded"], before=write("scenario.txt", "frobnicate 3\n"))]),
    Case("dialogs_interactive", "the terminal driver cancels when its input ends and draws each alert once", [
        Run(["--interactive", "{Good}", "Ask"], 0, [r"^fixture: alert -> 2$", (r"Fixture question", 1), PASSED])]),
    Case("user_data_per_user", "interactive runs keep the per-user dialog data in the user's configuration "
         "folder, other runs in memory; --user-registry overrides", [
        Run(["--interactive", "{Good}", "Show Environment"], 0, [
            r'^host: per-user dialog data in ".*/config/addon-host/user-registry\.reg"$',
            r'^fixture: HOST_USER_REGISTRY_FILE ".*/config/addon-host/user-registry\.reg"$'],
            env={"XDG_CONFIG_HOME": "{work}/config"}),
        Run(["{Good}", "Show Environment"], 0, [r"^fixture: HOST_USER_REGISTRY_FILE unset$"],
            env={"XDG_CONFIG_HOME": "{work}/config"}),
        Run(["--interactive", "--user-registry", "{work}/mine.reg", "{Good}", "Show Environment"], 0,
            [r'^fixture: HOST_USER_REGISTRY_FILE ".*/mine\.reg"$'], reject=[r"per-user dialog data"],
            env={"XDG_CONFIG_HOME": "{work}/config"})], platform="native"),
    Case("registry_files", "--registry takes an existing .reg file, --user-registry one the run may write", [
        Run(["--registry", "{work}/none.reg", "{Good}"], 2,
            [r'option --registry: ".*none\.reg" does not exist \(it takes the machine registry as a \.reg file\)'],
            reject=[r"loaded HostFixtureGood", r"validation passed"]),
        Run(["--registry", "{work}/folder", "{Good}"], 2, [r'option --registry: ".*folder" is not a file'],
            before=make_folder("folder")),
        Run(["--user-registry", "{work}/nowhere/user.reg", "{Good}"], 2,
            [r'option --user-registry: ".*user\.reg" cannot be made: its folder ".*nowhere" does not exist'],
            reject=[r"loaded HostFixtureGood"]),
        Run(["--user-registry", "{work}/folder", "{Good}"], 2, [r'option --user-registry: ".*folder" is not a file']),
        Run(["--user-registry", "{work}/new.reg", "{Good}"], 0, [PASSED]),
        # A file that does not parse would reach the modules as an empty registry: the run stops first.
        Run(["--registry", "{work}/bad.reg", "{Good}", "Show Environment"], 2,
            [r'^addon-host: option --registry: .*bad\.reg:3: .*; mend that line or give another file \(see --help\)$'],
            reject=[r"^host: ", r"^fixture: "], before=write("bad.reg", "Windows Registry Editor Version 5.00\n\nbroken\n")),
        Run(["--user-registry", "{work}/bad.reg", "{Good}"], 2, [r"^addon-host: option --user-registry: .*bad\.reg:3: "],
            reject=[r"^host: "])],
         check=lambda work, state: "the check made the user registry file" if os.path.exists(
             os.path.join(work, "new.reg")) else None, platform="native"),
    Case("registry_files_windows", "on Windows the registries are the system's: both options are refused "
         "with the way to import", [
        Run(["--registry", "{work}/machine.reg", "{Good}"], 2,
            [r"option --registry: on Windows the machine registry is the system's own; .*wine reg import FILE"],
            before=write("machine.reg", "Windows Registry Editor Version 5.00\n"), reject=[r"loaded HostFixtureGood"]),
        Run(["--user-registry", "{work}/user.reg", "{Good}"], 2,
            [r"option --user-registry: on Windows the user registry is the system's own"])], platform="emulated"),
    Case("windows_native", "--windows stops before loading where there are no windows", [
        Run(["--windows", "{Good}"], 2, [r"--windows: dialogs are shown as windows only in the Windows build"],
            reject=[r"fixture: loaded"])], platform="native"),
    Case("windows_pictures_missing", "--windows stops before loading when the pictures folder does not exist", [
        Run(["--windows", "--pictures", "{work}/missing", "{Good}"], 2,
            [r"--windows: the pictures folder .*missing is not an existing folder"], reject=[r"fixture: loaded"])],
         platform="emulated"),
    Case("transcript_file", "--transcript sends the transcript to a file", [
        Run(["--transcript", "{work}/transcript.txt", "{Good}", "Ask"], 0, [r"^fixture: alert -> 2$", PASSED],
            reject=[r"^alert error:"])],
         check=file_matches("transcript.txt", r'^alert error: "Fixture question"')),
    Case("menu_answer", "a menu command handler answering other than 0 fails the run", [
        Run(["{MenuAnswer}", "Say Hello"], 1, [
            r'^host: FAIL: MenuCommandHandler \(handler\): answers: 0: HostFixtureMenuAnswer\.apx answered -7003 to '
            r'command 32500:1 "Say Hello"$', ONE_PROBLEM])]),
    Case("reserved_menu", "a menu registration whose reserved bytes are not 0 is reported and refused", [
        Run(["{ReservedMenu}"], 1, [
            r"^host: FAIL: AddMenuFromResource \(slot 40\): owns: reads the registration in the call; its 20 "
            r"reserved bytes are 0: HostFixtureReservedMenu\.apx passed a registration whose reserved bytes "
            r"\(offset 12\) are not 0; refused$", r"^host:   no menu$", ONE_PROBLEM])]),
    Case("keeps_table", "a module calling through the host's table instead of its copy is reported and refused", [
        Run(["{KeepsTable}", "Say Hello"], 1, [
            r"^host: FAIL: SetImportedFuncAddrs \(export\): owns: copies the host's table, which it never refers to "
            r"afterwards: HostFixtureKeepsTable\.apx called GetSpecialFolder \(slot 624\) through the table it was "
            r"handed; refused$", r"^fixture: special folder 7 -> " + REFUSED, ONE_PROBLEM])]),
    Case("false_missing", "the missing-service code counts only from a callback that may call the emptied slot", [
        Run(["--empty-slot", "GetSpecialFolder", "{FalseMissing}"], 1, [
            r"^host: FAIL: RegisterMenus \(entry 16\): answers: 0 or the error a service answered it in the call: "
            r"HostFixtureFalseMissing\.apx answered 0x81060387, the code of an empty slot, but no slot it may call "
            r"in it was left empty$", ONE_PROBLEM]),
        Run(["--empty-slot", "AddMenuFromResource", "{Good}"], 0, [
            r"^host: HostFixtureGood\.apx: RegisterMenus answered 0x81060387, the code of the slot left empty by "
            r"--empty-slot: AddMenuFromResource \(slot 40\)$", PASSED], reject=[r"FAIL"])]),
    Case("early_token", "--only-early-callbacks catches a module that keeps the token handed before the table", [
        Run(["--only-early-callbacks", "{EarlyToken}"], 1, [
            r"^host: FAIL: InstallHandlers \(entry 24\): owns: the token is lent until ReleaseData returns; before "
            r"the table it is not kept: HostFixtureEarlyToken\.apx kept the token it was handed before the table$",
            r"^fixture: unloaded without ReleaseData$", ONE_PROBLEM]),
        Run(["--only-early-callbacks", "{Good}"], 0, [
            r"^host: HostFixtureGood\.apx: before the table: InstallHandlers -> 0x81060001$",
            r"^fixture: unloaded$", r"^host: unloaded HostFixtureGood\.apx$", PASSED],
            reject=[r"FAIL", r"token #", r"SetImportedFuncAddrs"]),
        Run(["--only-early-callbacks", "{Good}", "Say Hello"], 2, [r"--only-early-callbacks runs no command"])]),
    Case("early_answer", "a callback answering before the table other than the boundary says fails the run", [
        Run(["--early-callbacks", "{EarlyAnswer}"], 1, [
            r"^host: FAIL: RegisterMenus \(entry 16\): answers before the table: 0x81060001: "
            r"HostFixtureEarlyAnswer\.apx answered 0$", ONE_PROBLEM])]),
    Case("open_cache", "a resource cache the load steps open and the unload steps leave open fails the run", [
        Run(["{OpenCache}"], 1, [
            r"^host: HostFixtureOpenCache\.apx: its load steps opened 1 resource cache\(s\)$",
            r"^host: FAIL: unload steps of HostFixtureOpenCache\.apx: close every resource cache the load steps "
            r"opened: they closed 0, the load steps opened 1$", ONE_PROBLEM])]),
    Case("null_argument", "a null pointer where the slot takes none is reported and refused", [
        Run(["{NullArgument}", "Say Hello"], 1, [
            r"^host: FAIL: GetSpecialFolder \(slot 624\): null arguments: none but the reserved one, which is null: "
            r"HostFixtureNullArgument\.apx passed a null location; refused$",
            r"^fixture: special folder 7 -> " + REFUSED, ONE_PROBLEM])]),
    Case("reserved_argument", "a reserved argument that is not null is reported and refused", [
        Run(["{ReservedArgument}", "Say Hello"], 1, [
            r"^host: FAIL: GetSpecialFolder \(slot 624\): null arguments: none but the reserved one, which is null: "
            r"HostFixtureReservedArgument\.apx passed a reserved argument that is not null; refused$",
            r"^fixture: special folder 7 -> " + REFUSED, ONE_PROBLEM])]),
    Case("reserved_save", "SaveOptions whose reserved fields are not 0 fail the run", [
        Run(EXCHANGE + ["{ReservedSave}", "Save Workbook"], 1, [
            (r"^host: FAIL: SaveProjectAs \(slot 648\): owns: reads target and options in the call; their reserved "
            r"fields are 0: the SaveOptions fields at offsets 4, 24 and 32 are not 0; refused$", 2),
            r"^fixture: save -> " + REFUSED, r"^host: validation failed: 2 problem\(s\)"],
            before=make_folder("exchange"))]),
    Case("entry_reserved", "an entry table with bytes other than 0 where it has none of its own fails the run", [
        Run(["{EntryReserved}"], 1, [
            r"^host: FAIL: GetExportedFuncAddrs \(export\): owns: fills the host's entry table, unused bytes 0: "
            r"HostFixtureEntryReserved\.apx left the bytes at offsets 4 and 44 to 119 other than 0$", ONE_PROBLEM])]),
    Case("environment_writes", "ReportEnvironment writing beyond name and description fails the run", [
        Run(["{EnvironmentWrites}"], 1, [
            r"^host: FAIL: ReportEnvironment \(entry 8\): owns: assigns the record's name and description, nothing "
            r"else: HostFixtureEnvironmentWrites\.apx wrote into the record beyond name and description$",
            ONE_PROBLEM])]),
    Case("silent_forwarded", "CallAddOnCommand hands the silent flag to the target as the caller gave it", [
        Run(["--saf-addon", "{Peer}", "{LoudCall}", "Probe Peer"], 0, [
            r"^fixture: peer asked to make its object, silent false$", PASSED])], saf=True),
    Case("report_answer", "ReportEnvironment answering other than 1 with the table installed fails the run", [
        Run(["{ReportAnswer}"], 1, [
            r"^host: FAIL: ReportEnvironment \(entry 8\): answers: 1: HostFixtureReportAnswer\.apx answered 0$",
            ONE_PROBLEM])]),
    Case("release_answer", "ReleaseData answering other than 0 fails the run", [
        Run(["{ReleaseAnswer}"], 1, [
            r"^host: FAIL: ReleaseData \(entry 32\): answers: 0: HostFixtureReleaseAnswer\.apx answered 0x81060010$",
            ONE_PROBLEM])]),
    Case("import_answer", "SetImportedFuncAddrs answering other than 0 fails the run; the module is not driven", [
        Run(["{ImportAnswer}", "Say Hello"], 1, [
            r"^host: FAIL: SetImportedFuncAddrs \(export\): answers: 0: HostFixtureImportAnswer\.apx answered 1; "
            r"the module is not driven further$", r"^host: commands not run: ", ONE_PROBLEM],
            reject=[r"^fixture: hello"])]),
    Case("null_callback", "an entry table with a null callback is refused and the module unloaded", [
        Run(["{NullCallback}"], 2, [
            r"HostFixtureNullCallback\.apx refused: ReleaseData \(entry 32\): never null: its entry table leaves it "
            r"null", r"^host: unloaded HostFixtureNullCallback\.apx$"])]),
    Case("help", "--help prints the help made from the option table (HostBasicsTests compares the two)", [
        Run(["--help"], 0, [r"^Usage: addon-host \[options\] MODULE \[COMMAND\.\.\.\]$", r"^Arguments:$",
                            r"^  MODULE  +the add-on module", r"^  -h,--help  +show this text$"],
            reject=[r"^addon-host: "])]),
    Case("bad_usage", "an unknown option or no module is a usage error", [
        Run(["--frobnicate", "{Good}"], 2, [r"unknown option --frobnicate"]),
        Run(["-x", "{Good}"], 2, [r"unknown option -x"]),
        Run([], 2, [r"no add-on module given"]),
        Run(["--save-fails", "soon", "{Good}"], 2, [r'option --save-fails: "soon" is not an error code']),
        Run(["--saf-fail", "TOOLONG=1", "{Good}"], 2, [r"option --saf-fail: \"TOOLONG=1\" is not CMD=CODE"]),
        Run(["--saf-fail", "XXXX=1", "{Good}"], 2,
            [r'option --saf-fail: "XXXX" is not a command of the SAF add-on \(LADA FADA SSTD ISID GSTD GTRS FTRP HNDL\)'],
            reject=[r"loaded HostFixtureGood"])]),
]

# The host's libraries and the SAF add-on report a module that breaks a rule of their interfaces;
# each report fails the run. StandInsClean does the same work within the rules.
def stand_in_fault(variant, command, *messages):
    return Run(["{%s}" % variant, command], 1, [r"^host: FAIL: " + message + "$" for message in messages] +
               [(r"^host: FAIL: ", len(messages))])


CASES += [
    Case("stand_ins_clean", "a module that uses the libraries and the SAF add-on within their rules passes", [
        Run(["--script", "{work}/scenario.txt", "{StandInsClean}", "Use Dialog", "Use SAF"], 0, [
            r"^fixture: dialog accepted$",
            r'^fixture: list -> 0 \(3 names\), get -> 0 "SAF Default", set unknown -> 0x81063005, release -> 0$',
            PASSED], reject=[r"FAIL", r"^alert "],
            before=write("scenario.txt", 'dialog 7100 "Choice"\n  expect size 320 100\n  expect item 1 rect 220 60 90 23\n'
                                         '  click 1\n'))], saf=True),
    Case("dg_resize_fix_point", "Dialog::Resize from any fix point resizes the dialog and its items alike", [
        Run(["--script", "{work}/scenario.txt", "{DgFixPoint}", "Use Dialog"], 0, [
            r"^fixture: dialog accepted$", PASSED], reject=[r"FAIL", r"not modelled"],
            before=write("scenario.txt", 'dialog 7100 "Choice"\n  expect size 320 100\n  expect item 1 rect 220 60 90 23\n'
                                         '  click 1\n'))]),
    Case("dg_resize_keep_size", "Dialog::Resize keeping the old size is not modelled: the run ends with exit 2", [
        Run(["--script", "{work}/scenario.txt", "{DgKeepSize}", "Use Dialog"], 2, [
            r"^host: not modelled: DG::Dialog::Resize\(dialog 7100\): keepOldSize true$",
            r"^host: run not judged: 1 call\(s\) not modelled$"], reject=[r"FAIL", r"validation (passed|failed)"],
            before=write("scenario.txt", 'dialog 7100 "Choice"\n  click 1\n'))]),
    Case("dg_icon_module", "a dialog given an icon resource module that lacks its icons", [
        stand_in_fault("DgIconModule", "Use Dialog", r"DG::ModalDialog: dialog 7100 item 3: icon 32700 is not in the "
                                                     r"icon resource module -1 the dialog was given")]),
    Case("dg_item_kind", "a DG::Button bound to a pop-up item", [
        stand_in_fault("DgItemKind", "Use Dialog", r"DG::Button\(dialog 7100, item 2\): its type is popup; DG::Button "
                                                   r"binds only button items")]),
    Case("dg_observer_left", "a dialog that observes itself and is destroyed without detaching", [
        stand_in_fault("DgObserverLeft", "Use Dialog", r"DG::PanelObserver: destroyed while still attached to dialog "
                                                       r"7100; detach it \(Panel::Detach\) first")]),
    Case("rs_remove_unopened", "unload removes a resource cache it never opened (-1)", [
        stand_in_fault("RsRemoveUnopened", "Use Dialog", r"RSRemoveModuleImageCache: resource module -1 is not open "
                                                         r"\(never opened, or removed already\)")]),
    Case("saf_filled_array", "the SAF add-on's list command given an array that is not empty", [
        stand_in_fault("SafFilledArray", "Use SAF", r"SafAddOn GTRS: the array for the translator list holds 1 "
                                                    r"name\(s\); it must be empty; refused")], saf=True),
    Case("saf_filled_string", "the SAF add-on's get command given a string that is not empty", [
        stand_in_fault("SafFilledString", "Use SAF", r'SafAddOn GSTD: the string for the translator name holds "left '
                                                     r'over"; it must be empty; refused')], saf=True),
    Case("saf_not_silent", "a failing SAF command sent with silent false shows the SAF add-on's alert", [
        Run(["--script", "{work}/scenario.txt", "{SafNotSilent}", "Use SAF"], 1, [
            r'^error: .*scenario\.txt: alert "The SAF add-on could not carry out command \\"SSTD\\"\." is not '
            r"answered: the script has ended$",
            r"^host: FAIL: the dialog driver reports 1 error\(s\)$"],
            before=write("scenario.txt", "# the module's own commands show nothing\n"))], saf=True),
]


# The Probe module makes the one fault FIXTURE_PROBE names and is otherwise the good module: one case
# for each pointer argument of each slot, each reserved byte at the edges of each record, each check.
def probe_run(probe, commands, exit_code, expect, reject=(), before=None, env=None, options=()):
    return Run(list(options) + ["{Probe}"] + commands, exit_code, expect, list(reject),
               env=dict({"FIXTURE_PROBE": probe}, **(env or {})), before=before)


NULL_ARGUMENTS = [  # slot, offset, argument, what the slot's row says may be null
    ("AddMenuFromResource", 40, "registration", "none"),
    ("SetMenuCommandHandler", 200, "handler", "none"),
    ("GetSpecialFolder", 624, "folder id", "none but the reserved one, which is null"),
    ("GetSpecialFolder", 624, "location", "none but the reserved one, which is null"),
    ("SaveProjectAs", 648, "target", "none but the reserved one, which is null"),
    ("SaveProjectAs", 648, "options", "none but the reserved one, which is null"),
    ("CallAddOnCommand", 2888, "module id", "the data pointers, as the command says"),
    ("InstallAddOnCommandHandler", 2896, "handler", "none"),
    ("CreateAddOnObject", 4280, "name", "none"),
    ("CreateAddOnObject", 4280, "content handle address", "none"),
    ("CreateAddOnObject", 4280, "id", "none"),
    ("GetAddOnObjectContent", 4296, "id", "none"),
    ("GetAddOnObjectContent", 4296, "name", "none"),
    ("GetAddOnObjectContent", 4296, "content handle address", "none"),
    ("ModifyAddOnObject", 4304, "id", "none"),
    ("ModifyAddOnObject", 4304, "name", "none"),
    ("ModifyAddOnObject", 4304, "content handle address", "none"),
    ("GetAddOnObjectGuid", 4336, "name", "none"),
    ("GetAddOnObjectGuid", 4336, "id", "none"),
]
for slot, offset, argument, nulls in NULL_ARGUMENTS:
    probe = "null %s %s" % (slot, argument)
    CASES.append(Case("null_%s_%s" % (slot, argument.replace(" ", "_")), "%s with a null %s is refused" % (slot, argument), [
        probe_run(probe, ["Say Hello"], 1, [
            r"^host: FAIL: %s \(slot %d\): null arguments: %s: HostFixtureProbe\.apx passed a null %s; refused$" % (
                slot, offset, re.escape(nulls), argument),
            r"^fixture: probe %s -> %s$" % (probe, REFUSED), ONE_PROBLEM])]))

for slot, offset, code, passed in (("GetSpecialFolder", 624, "GSPF", "SAVE"), ("SaveProjectAs", 648, "SAVE", "GSPF")):
    CASES.append(Case("code_%s" % slot, "%s with another service code than '%s' is refused" % (slot, code), [
        probe_run("code " + slot, ["Say Hello"], 1, [
            r"^host: FAIL: %s \(slot %d\): service code '%s': HostFixtureProbe\.apx passed code '%s'; refused$" % (
                slot, offset, code, passed),
            r"^fixture: probe code %s -> %s$" % (slot, REFUSED), ONE_PROBLEM])]))

KEPT_HANDLES = [  # slot, offset, its row's "owns", which handle
    ("CreateAddOnObject", 4280, "copies the content; the handle stays the caller's, who frees it when the call returns",
     "content handle it passed"),
    ("ModifyAddOnObject", 4304, "copies the content; the handle stays the caller's, who frees it when the call returns",
     "content handle it passed"),
    ("GetAddOnObjectContent", 4296, "the handle it writes becomes the caller's, who frees it once read",
     "content handle it was handed"),
]
for slot, offset, owns, which in KEPT_HANDLES:
    CASES.append(Case("kept_handle_%s" % slot, "a handle of a %s call kept past the command (until ReleaseData)" % slot, [
        probe_run("keep handle " + slot, ["Say Hello"], 1, [
            r"^host: FAIL: %s \(slot %d\): owns: %s: HostFixtureProbe\.apx still held the %s when a menu "
            r"command returned$" % (slot, offset, re.escape(owns), which),
            r"^fixture: probe keep handle %s -> 0$" % slot, ONE_PROBLEM])]))

CASES += [
    Case("kept_own_handle", "a handle of the module's own, never handed across, may live from a command to ReleaseData", [
        probe_run("keep own handle", ["Say Hello", "Count Runs"], 0, [r"^fixture: probe keep own handle -> 0$", PASSED],
                  reject=[r"FAIL"])]),
    Case("token_in_handle", "the token kept in a memory handle after ReleaseData fails the run", [
        probe_run("token in handle", ["Say Hello"], 1, [
            r"^host: FAIL: ReleaseData \(entry 32\): owns: gives the token back: HostFixtureProbe\.apx still holds token "
            r"#1 after ReleaseData$", ONE_PROBLEM])]),
    Case("third_export", "a module exporting a third function fails the run", [
        Run(["{ThirdExport}", "Say Hello"], 1, [
            r"^host: FAIL: HostFixtureThirdExport\.apx: exports GetExportedFuncAddrs and SetImportedFuncAddrs and nothing "
            r"else: it also exports FixtureExtra$", ONE_PROBLEM])]),
    Case("export_directory_name", "a module whose export directory names another module fails the run", [
        Run(["{work}/Renamed.apx"], 1, [
            r'^host: FAIL: Renamed\.apx: its export directory names the module: it names it "HostFixtureGood\.apx", '
            r'not "Renamed\.apx"$', ONE_PROBLEM], before=copy_fixture("Good", "Renamed.apx"))], platform="emulated"),
    Case("saf_double_release", "a SAF handle released twice fails the run through the SAF add-on's handle report", [
        Run(["{SafDoubleRelease}", "Use SAF"], 1, [
            r"^fixture: .*release -> 0x81063004$",
            r"^host: FAIL: SafAddOn\.apx \(SAF add-on\) reports 0 handle\(s\) still acquired and 1 bad or double "
            r"release\(s\)$", ONE_PROBLEM])], saf=True),
    Case("malformed_module_id", "a module whose MDID resource is not a module id fails the run", [
        Run(["{BadModuleId}"], 1, [
            r"^host: FAIL: HostFixtureBadModuleId\.apx: its MDID 32500 resource holds 8 bytes; a module id is the count "
            r"8 and two 32-bit numbers$", ONE_PROBLEM], reject=[r"module id \d+:\d+"])]),
    Case("saf_without_command_handler", "a SAF add-on that installs no command handler cannot report its handles", [
        Run(["--saf-addon", "{StandInsClean}", "{Good}"], 1, [
            r"^host: FAIL: HostFixtureStandInsClean\.apx \(SAF add-on\) installed no add-on command handler: no "
            r"handle report$", ONE_PROBLEM])], saf=True),
    Case("saf_handle_report_fails", "a SAF add-on answering its handle report with an error fails the run", [
        Run(["--saf-addon", "{Probe}", "{Good}"], 1, [
            r"^host: FAIL: HostFixtureProbe\.apx \(SAF add-on\) answered the handle report 'HNDL' with 0x81060010$",
            ONE_PROBLEM], env={"FIXTURE_PROBE": "handle report fails"})], saf=True),
    Case("cycles_leak_os_handle", "a module leaving a file open on each load fails a run of several cycles", [
        probe_run("leak a file", [], 1, [
            (r"^fixture: left open: yes$", 3),
            r"^host: FAIL: 2 OS handle\(s\) more open after 3 load cycles than after the first$", ONE_PROBLEM],
            env={"FIXTURE_PROBE_FILE": "{work}/left-open.txt"}, before=write("left-open.txt", "open\n"),
            options=["--cycles", "3"])]),
    Case("early_write", "ReportEnvironment writing into the record before the table fails the run", [
        probe_run("write before the table", [], 1, [
            r"^host: FAIL: ReportEnvironment \(entry 8\): before the table it writes nothing: HostFixtureProbe\.apx "
            r"wrote into the record$", ONE_PROBLEM], options=["--early-callbacks"])]),
    Case("call_after_run", "a module calling a service after the run ended (at the exit, --keep-loaded) fails", [
        Run(["--keep-loaded", "{UseAfterRelease}"], 1, [
            r"^host: FAIL: GetSpecialFolder \(slot 624\): called by the module from InstallHandlers until ReleaseData "
            r"returns: called after the host's run ended; the process ends$"], reject=[r"^fixture: special folder"])]),
    Case("answer_unserved_error", "RegisterMenus answering an error that no service answered it fails the run", [
        probe_run("answer an error no service gave", [], 1, [
            r"^host: FAIL: RegisterMenus \(entry 16\): answers: 0 or the error a service answered it in the call: "
            r"HostFixtureProbe\.apx answered 0x81060010$", ONE_PROBLEM])]),
    Case("answer_served_error", "RegisterMenus passing on the error its service answered passes", [
        probe_run("answer the error a service gave", ["Say Hello"], 0, [
            r"^fixture: probe answer the error a service gave -> 0x81060010$", PASSED], reject=[r"FAIL"])]),
    Case("exports_unreadable", "a module whose file is gone once loaded cannot have its exports checked", [
        Run(["{work}/Gone.apx"], 1, [
            r"^fixture: own file deleted: yes$",
            r"^host: FAIL: Gone\.apx: exports GetExportedFuncAddrs and SetImportedFuncAddrs and nothing else: its "
            r"exports cannot be read: the file cannot be opened$", ONE_PROBLEM],
            env={"FIXTURE_PROBE": "delete own file"}, before=copy_fixture("Probe", "Gone.apx"))], platform="native"),
    Case("saf_handle_kept", "a SAF handle acquired in a command and released only in ReleaseData fails the command", [
        Run(["{SafHandleKept}", "Use SAF"], 1, [
            r"^host: FAIL: HostFixtureSafHandleKept\.apx: command 32500:2 \"Use SAF\": every SAF handle is released "
            r"before the command returns: SafAddOn\.apx \(SAF add-on\) reports 1 handle\(s\) still acquired$",
            r"^host: SafAddOn\.apx \(SAF add-on\): handles still acquired 0, bad or double releases 0$",
            ONE_PROBLEM])], saf=True),
    Case("entry_level", "an entry table with another level word is refused", [
        probe_run("level 27999", [], 2, [
            r"HostFixtureProbe\.apx refused: its entry table has version word 0x001C0001 and level 27999 \(this host "
            r"takes 0x001C0001 and 28000\)", r"^host: unloaded HostFixtureProbe\.apx$"], reject=[r"^host:   name"])]),
]

# The first and the last byte of every field of a record that the module must leave as it is.
for offset in (4, 7, 44, 119):
    CASES.append(Case("entry_reserved_%d" % offset, "entry table byte %d other than 0 fails the run" % offset, [
        probe_run("reserved entry %d" % offset, [], 1, [
            r"^host: FAIL: GetExportedFuncAddrs \(export\): owns: fills the host's entry table, unused bytes 0: "
            r"HostFixtureProbe\.apx left the bytes at offsets 4 and 44 to 119 other than 0$", ONE_PROBLEM])]))
for offset in (0, 3, 4, 7, 8, 15, 16, 47):  # size, host version, module id, reserved
    CASES.append(Case("environment_byte_%d" % offset, "ReportEnvironment changing record byte %d fails the run" % offset, [
        probe_run("reserved environment %d" % offset, [], 1, [
            r"^host: FAIL: ReportEnvironment \(entry 8\): owns: assigns the record's name and description, nothing "
            r"else: HostFixtureProbe\.apx wrote into the record beyond name and description$", ONE_PROBLEM])]))
for offset in (12, 31):
    CASES.append(Case("menu_reserved_%d" % offset, "a menu registration with byte %d other than 0 is refused" % offset, [
        probe_run("reserved menu %d" % offset, [], 1, [
            r"^host: FAIL: AddMenuFromResource \(slot 40\): owns: reads the registration in the call; its 20 reserved "
            r"bytes are 0: HostFixtureProbe\.apx passed a registration whose reserved bytes \(offset 12\) are not 0; "
            r"refused$", r"^host:   no menu$", ONE_PROBLEM])]))
for offset in (4, 7, 24, 31, 32, 35):
    CASES.append(Case("save_reserved_%d" % offset, "SaveOptions with byte %d other than 0 are refused" % offset, [
        probe_run("reserved save %d" % offset, ["Save Workbook"], 1, [
            (r"^host: FAIL: SaveProjectAs \(slot 648\): owns: reads target and options in the call; their reserved "
             r"fields are 0: the SaveOptions fields at offsets 4, 24 and 32 are not 0; refused$", 2),
            r"^fixture: save -> %s$" % REFUSED, r"^host: validation failed: 2 problem\(s\)"],
            before=make_folder("exchange"), options=EXCHANGE)], check=nothing_written))


def native(path, emulated):
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if emulated else path


def expand(argument, work, fixtures, emulated):
    match = re.fullmatch(r"\{([A-Z][A-Za-z]*)\}", argument)
    if match:
        return native(os.path.join(fixtures, "HostFixture%s.apx" % match.group(1)), emulated)
    if "{work}" in argument:
        return native(argument.replace("{work}", work), emulated)
    return argument


def run_case(case, host, fixtures, emulator):
    state = {"fixtures": fixtures}
    with tempfile.TemporaryDirectory(prefix="host-case-") as work:
        for number, run in enumerate(case.runs, 1):
            if run.before:
                run.before(work, state)
            arguments = [expand(argument, work, fixtures, bool(emulator)) for argument in run.args]
            if not case.saf and arguments and arguments != ["--help"]:
                arguments = ["--no-saf-addon"] + arguments
            command = ([emulator] if emulator else []) + [os.path.abspath(host)] + arguments
            if run.unprivileged and os.geteuid() == 0:
                # Root may write where nobody else may: the run drops to the user "nobody", who
                # still reads the case's folder.
                os.chmod(work, 0o755)
                command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + command
            environment = dict(os.environ)
            for name in ("HOST_REGISTRY_FILE", "HOST_USER_REGISTRY_FILE", "SAF_ADDON_FAIL", "SAF_TRANSLATORS_FILE"):
                environment.pop(name, None)
            environment.update({name: value.replace("{work}", work) for name, value in run.env.items()})
            preexec = None
            if run.file_size_limit:
                limit = run.file_size_limit(work, state)

                def preexec():
                    # A file system that takes no more: writes past the limit fail (EFBIG), and the
                    # signal that would end the process instead is ignored.
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            try:
                completed = subprocess.run(command, cwd=work, env=environment, stdin=subprocess.DEVNULL,
                                           capture_output=True, timeout=90, preexec_fn=preexec)
            except subprocess.TimeoutExpired as expired:
                print("case %s, run %d: timed out after %d s\n  command: %s\n  output:\n%s" % (
                    case.id, number, expired.timeout, " ".join(command),
                    ((expired.stdout or b"") + (expired.stderr or b"")).decode("utf-8", "replace")))
                return False
            output = (completed.stdout + completed.stderr).decode("utf-8", "replace").replace("\r\n", "\n")
            state["output"] = output
            problems = []
            if completed.returncode != run.exit:
                problems.append("exit code %d, expected %d" % (completed.returncode, run.exit))
            for expected in run.expect:
                pattern, count = expected if isinstance(expected, tuple) else (expected, None)
                found = len(re.findall(pattern, output, re.M))
                if (count is None and found == 0) or (count is not None and found != count):
                    problems.append("expected %s%r" % ("" if count is None else "%d x " % count, pattern))
            errors = completed.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
            for expected in run.errors:
                if not re.search(expected, errors, re.M):
                    problems.append("expected on standard error %r" % expected)
            for rejected in run.reject:
                if re.search(rejected, output, re.M):
                    problems.append("unexpected %r" % rejected)
            if problems:
                print("case %s, run %d: %s\n  command: %s\n  problems:\n    %s\n  output:\n%s" % (
                    case.id, number, case.what, " ".join(command), "\n    ".join(problems), output))
                return False
        if case.check:
            problem = case.check(work, state)
            if problem:
                print("case %s: %s\n  %s" % (case.id, case.what, problem))
                return False
    print("case %s passed: %s" % (case.id, case.what))
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the case ids")
    parser.add_argument("--emulated", action="store_true", help="with --list: the cases of an emulated build")
    parser.add_argument("--case", help="the case to run")
    parser.add_argument("--host", help="the addon-host program")
    parser.add_argument("--fixtures", help="the folder of the test modules")
    parser.add_argument("--emulator", help="runs the host (for a Windows build: the Wine wrapper)")
    options = parser.parse_args()
    if options.list:
        wanted = "emulated" if options.emulated else "native"
        print("\n".join(case.id for case in CASES if case.platform in (None, wanted)))
        return 0
    cases = {case.id: case for case in CASES}
    if options.case not in cases or not options.host or not options.fixtures:
        parser.error("--case ID (one of --list), --host and --fixtures are needed")
    return 0 if run_case(cases[options.case], options.host, options.fixtures, options.emulator) else 1


if __name__ == "__main__":
    sys.exit(main())
