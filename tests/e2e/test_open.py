"""Open in TRIQ Engineer... end to end: export, launch, and every way it can fail."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

from harness import HOST, MODULE, OPEN, SETTINGS, WINDOWS, EndToEndCase, native, reg_text
from host_trace import BALANCED_REPORT, PLANTED, SAF_COMMANDS, exported_translators, handles_left, saf_commands

EXPORT_NAME = "ACToTRIQEngineer.xlsx"
PLACEHOLDER = "Select translator"
NOT_FOUND = "No supported TRIQ Engineer version available."
SAVE_FAILED = "Could not save SAF file."
LAUNCH_FAILED = "TRIQ Engineer was unable to open the SAF file."
WARNING = "The model could not be opened in TRIQ Engineer. Please check the followings, then try again:"

CHOOSE_SECOND_TRANSLATOR = '''
dialog 7001
  select 4 #3
  click "OK"
'''
INFORMATION_OK = '''
dialog 7000 "Information"
  click "OK"
'''


class OpenTest(EndToEndCase):
    def setUp(self):
        super().setUp()
        self.installation = self.install_triq_engineer()
        self.project = self.folder / "house.project"

    def choose_translator(self):
        self.run_host(SETTINGS, project=self.project, script=CHOOSE_SECOND_TRANSLATOR, expect_exit=0)

    def alerts(self, run):
        return [line for line in run.transcript.splitlines() if line.startswith("alert ")]

    def test_exports_the_model_and_starts_triq_engineer_on_it(self):
        self.choose_translator()
        run = self.run_host("--trace", OPEN, project=self.project, script=INFORMATION_OK, expect_exit=0)
        self.assertEqual(self.alerts(run), [])
        self.assertIn('dialog 7000 "Information"', run.transcript)
        self.assertIn("SaveProjectAs(token=#2, code='SAVE', type=67", run.stdout)
        launches = [line for line in run.stdout.splitlines() if "ApplicationLauncher::Launch(" in line]
        self.assertEqual(len(launches), 1, run.stdout)
        self.assertTrue(launches[0].endswith(", mode=1, option=1) -> 0"), launches[0])

        workbook = self.exchange / EXPORT_NAME
        self.assertTrue(workbook.exists())
        self.assert_the_run_told_where_things_are(run, workbook)
        self.assertNotIn("TRIQ Engineer opened the workbook", run.stdout, "only a person watching waits for it")
        starts = self.triq_starts()
        self.assertEqual(len(starts), 1)
        self.assertEqual(starts[0]["args"], [native(workbook)], "exactly one argument, the full path")
        self.assertEqual(starts[0]["status"], "opened", starts[0])
        self.assertGreater(starts[0]["summary"]["nodes"], 0)
        self.assertGreater(starts[0]["summary"]["members"], 0)
        # The program of this run's installation, not another copy.
        self.assertEqual(starts[0]["exe"].lower(), native(self.installation / "TriqEngineer.exe").lower())

        import openpyxl  # the Debian package; these tests run on /usr/bin/python3
        book = openpyxl.load_workbook(workbook)
        for sheet in ("Model", "StructuralMaterial", "StructuralCrossSection", "StructuralPointConnection",
                      "StructuralCurveMember"):
            self.assertIn(sheet, book.sheetnames)
        model_rows = {row[0].value: row[1].value for row in book["Model"].iter_rows() if row[0].value}
        self.assertEqual(model_rows.get("SAF Version"), "2.2.0")
        # SAF has no row for the translator: the host records it as the source application.
        self.assertNotIn("Translator", model_rows)
        self.assertEqual(model_rows.get("Source type"), "Software")
        self.assertTrue(model_rows.get("Source application"))
        self.assertEqual(starts[0]["summary"]["translator"], model_rows["Source application"])

    def assert_the_run_told_where_things_are(self, run, workbook):
        self.assertIn(f'host: saved the SAF workbook "{native(workbook)}" ({workbook.stat().st_size} bytes)\n',
                      run.stdout)
        self.assertRegex(run.stdout, r'host: started ".*TriqEngineer\.exe" on "%s"\n' % re.escape(native(workbook)))
        self.assertIn(f'host: it leaves its summary in "{native(self.triq_log)}"\n', run.stdout)

    def test_an_interactive_run_shows_what_triq_engineer_made_of_the_workbook(self):
        self.choose_translator()
        run = self.run_host("--interactive", OPEN, project=self.project, answers='click "OK"\n', expect_exit=0)
        workbook = self.exchange / EXPORT_NAME
        self.assert_the_run_told_where_things_are(run, workbook)
        starts = self.triq_starts()
        self.assertEqual(len(starts), 1)
        summary = starts[0]["summary"]
        self.assertIn(f'host: TRIQ Engineer opened the workbook: SAF version {summary["safVersion"]}, translator '
                      f'"{summary["translator"]}"\n'
                      f'host:   {summary["materials"]} material(s), {summary["crossSections"]} cross-section(s), '
                      f'{summary["nodes"]} node(s), {summary["members"]} member(s)\n', run.stdout)

    def test_load_cycles_that_start_triq_engineer_leave_no_os_handle_open(self):
        self.choose_translator()
        cycles = 10
        run = self.run_host("--trace", "--cycles", str(cycles), OPEN, project=self.project, expect_exit=0,
                            timeout=600)
        launches = [line for line in run.stdout.splitlines() if "ApplicationLauncher::Launch(" in line]
        self.assertEqual(len(launches), cycles, run.stdout)
        self.assertTrue(all(line.endswith(", mode=1, option=1) -> 0") for line in launches), launches)
        # The host fails the run when the count grew; the line shows both figures.
        self.assertRegex(run.stdout, rf"OS handles open after the first cycle \d+, after cycle {cycles} \d+\n")
        # The programs started are left to finish before the next test; each cycle rewrote the
        # workbook, so one may have found it in the middle of a save.
        self.assertGreater(len(self.triq_starts(expected=cycles)), 0)

    def test_the_first_run_asks_for_a_translator_and_the_second_exports(self):
        run = self.run_host(OPEN, project=self.project, expect_exit=0, script='''
alert "TRIQ Engineer Export Settings..." expect "The model could not be opened in TRIQ Engineer. Please check the followings, then try again:"
dialog 7001
  select 4 #2
  click "OK"
''')
        self.assertEqual(len(self.alerts(run)), 1)
        self.assertFalse((self.exchange / EXPORT_NAME).exists(), "the export is not resumed")
        self.assertEqual(self.triq_starts(expected=1, wait=1), [])

        self.run_host(OPEN, project=self.project, script=INFORMATION_OK, expect_exit=0)
        self.assertEqual(len(self.triq_starts()), 1)

    def test_failures_show_one_alert_and_start_nothing(self):
        self.choose_translator()
        not_a_folder = self.folder / "a file"
        not_a_folder.write_text("in the way")
        cases = [
            ("save fails", ["--save-fails", "0x81300042"], SAVE_FAILED, False),
            ("exchange folder is a file", ["--exchange-folder", native(not_a_folder)], SAVE_FAILED, False),
            ("exchange folder is a relative path", ["--exchange-folder", "relative" + ("\\" if WINDOWS else "/") + "folder"],
             SAVE_FAILED, False),
            ("exchange folder does not exist",
             ["--exchange-folder", native(self.folder / "missing" / "deeper")], SAVE_FAILED, False),
            ("launch fails", ["--launch-fails", "0x81300043"], LAUNCH_FAILED, True),
            ("launcher throws", ["--launch-throws"], LAUNCH_FAILED, True),
            ("translator no longer offered", ["--saf-fail", "SSTD=0x81300044"], WARNING, False),
            ("SAF add-on missing", ["--no-saf-addon"], WARNING, False),
        ]
        for description, options, alert, exported in cases:
            with self.subTest(description):
                workbook = self.exchange / EXPORT_NAME
                if workbook.exists():
                    workbook.unlink()
                run = self.run_host(*options, OPEN, project=self.project, expect_exit=0, script=f'''
alert "{"Cancel" if alert == WARNING else "OK"}" expect "{alert}"
''')
                self.assertEqual(len(self.alerts(run)), 1, str(run))
                self.assertNotIn("dialog 7000", run.transcript)
                self.assertEqual(workbook.exists(), exported)
        self.assertEqual(self.triq_starts(expected=1, wait=1), [])

    def test_every_saf_command_failing_leaves_no_handle_acquired(self):
        # The stored translator is checked on a handle of its own (SSTD); when that check fails the
        # user is warned and nothing is exported, a failing release comes after the check. The host
        # fails the run when a handle is left acquired.
        self.choose_translator()
        warned_by = {"LADA", "SSTD"}
        sent = {"LADA", "SSTD", "FADA"}
        for failing in SAF_COMMANDS:
            with self.subTest(failing=failing):
                workbook = self.exchange / EXPORT_NAME
                if workbook.exists():
                    workbook.unlink()
                warned = failing in warned_by
                run = self.run_host("--trace", "--saf-fail", f"{failing}={PLANTED}", OPEN, project=self.project,
                                    expect_exit=0,
                                    script=f'alert "Cancel" expect "{WARNING}"\n' if warned else INFORMATION_OK)
                commands = saf_commands(run)
                self.assertEqual((failing, PLANTED) in commands, failing in sent, commands)
                self.assertEqual(handles_left(commands), 0, commands)
                self.assertIn(BALANCED_REPORT, run.stdout)
                self.assertEqual(len(self.alerts(run)), 1 if warned else 0, str(run))
                self.assertEqual(exported_translators(run), [] if warned else ["SAF Analytical"])
                self.assertEqual(workbook.exists(), not warned)
        exporting = len(SAF_COMMANDS) - len(warned_by)
        self.assertEqual(len(self.triq_starts(expected=exporting)), exporting)

    def test_every_slot_the_add_on_calls_left_empty(self):
        # Each host slot the add-on calls, left null: the add-on finds it empty and goes on without
        # it, and the run keeps every rule. A choice stored beforehand is "SAF Analytical".
        no_choice = f'dialog 7001\n  expect popup 4 selected "{PLACEHOLDER}"\n  cancel\n'
        warned = f'alert "Cancel" expect "{WARNING}"\n'
        save_failed = f'alert "OK" expect "{SAVE_FAILED}"\n'
        cases = [
            # slot, choice stored first, commands, scenario, callback that answers the empty slot's
            # code, translators exported, first texts of the alerts
            ("AddMenuFromResource", False, [], None, "RegisterMenus", [], []),
            ("SetMenuCommandHandler", False, [], None, "InstallHandlers", [], []),
            ("GetSpecialFolder", True, [OPEN], save_failed, None, [], [SAVE_FAILED]),
            ("SaveProjectAs", True, [OPEN], save_failed, None, [], [SAVE_FAILED]),
            # Without the SAF add-on's commands nothing can be offered or checked.
            ("CallAddOnCommand", True, [SETTINGS, OPEN],
             f'dialog 7001\n  expect popup 4 entries "{PLACEHOLDER}"\n  cancel\n' + warned, None, [], [WARNING]),
            # A choice that cannot be stored or read is no choice.
            ("CreateAddOnObject", False, [SETTINGS, OPEN], CHOOSE_SECOND_TRANSLATOR + warned, None, [], [WARNING]),
            ("GetAddOnObjectContent", True, [SETTINGS, OPEN], no_choice + warned, None, [], [WARNING]),
            ("GetAddOnObjectGuid", True, [SETTINGS, OPEN], no_choice + warned, None, [], [WARNING]),
            # A changed choice that cannot be stored leaves the one before.
            ("ModifyAddOnObject", True, [SETTINGS, OPEN],
             'dialog 7001\n  expect popup 4 selected "SAF Analytical"\n  select 4 "SAF Steel only"\n  click "OK"\n'
             + INFORMATION_OK, None, ["SAF Analytical"], []),
        ]
        exports = 0
        for slot, stored, commands, script, answering, translators, alerts in cases:
            with self.subTest(slot=slot):
                if self.project.exists():
                    self.project.unlink()
                if stored:
                    self.choose_translator()
                run = self.run_host("--trace", "--empty-slot", slot, *commands, project=self.project,
                                    script=script, expect_exit=0)
                answered = re.findall(r"^host: TriqAddOn\.apx: (\w+) answered 0x81060387, the code of the slot "
                                      r"left empty by --empty-slot: (\w+)", run.stdout, re.MULTILINE)
                self.assertEqual(answered, [(answering, slot)] if answering else [], run.stdout)
                self.assertEqual(exported_translators(run), translators)
                self.assertEqual([line.split('"')[1] for line in self.alerts(run)], alerts, run.transcript)
                self.assertIn(BALANCED_REPORT, run.stdout)
                exports += len(translators)
        self.assertEqual(len(self.triq_starts(expected=exports)), exports)

    def test_triq_engineer_removed_after_the_menu_was_registered(self):
        self.choose_translator()
        executable = self.installation / "TriqEngineer.exe"
        run = self.run_host("--delete-before-commands", native(executable), OPEN, project=self.project,
                            expect_exit=0, script=f'alert "OK" expect "{NOT_FOUND}"\n')
        self.assertIn('menu 32500 "TRIQ Engineer Connection"', run.stdout)
        self.assertEqual(len(self.alerts(run)), 1)
        self.assertFalse((self.exchange / EXPORT_NAME).exists())

    def test_the_information_dialog_can_be_switched_off(self):
        self.choose_translator()
        self.run_host(OPEN, project=self.project, expect_exit=0, script='''
dialog 7000
  check 5 on
  click "OK"
''')
        run = self.run_host(OPEN, project=self.project, expect_exit=0)
        self.assertNotIn("dialog 7000", run.transcript)
        self.assertEqual(self.alerts(run), [])
        self.assertEqual(len(self.triq_starts(expected=2)), 2)

    @unittest.skipIf(WINDOWS, "on Windows the per-user data is in the system's user registry")
    def test_an_interactive_run_keeps_the_choice_per_user(self):
        self.choose_translator()
        config = self.folder / "config"

        def interactive(answers):
            env = dict(os.environ, XDG_CONFIG_HOME=str(config), TRIQ_ENGINEER_LOG=str(self.triq_log))
            env.pop("HOST_USER_REGISTRY_FILE", None)
            command = [str(HOST), "--interactive", "--registry", str(self.machine_registry), "--project",
                       str(self.project), "--exchange-folder", str(self.exchange), str(MODULE), OPEN.text]
            return subprocess.run(command, input=answers.encode(), capture_output=True, env=env, timeout=120)

        first = interactive("check 5 on\nclick 1\n")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn(b'dialog 7000 "Information"', first.stdout)
        self.assertTrue((config / "addon-host" / "user-registry.reg").is_file())
        second = interactive("")
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn(b"dialog 7000", second.stdout, "the don't-show-again choice outlived the first run")
        self.assertEqual(len(self.triq_starts(expected=2)), 2)

    @unittest.skipIf(WINDOWS, "on Windows the per-user data is in the system's user registry")
    def test_a_choice_the_user_registry_cannot_take_is_told_and_ends_the_run(self):
        self.choose_translator()
        # A user registry larger than the disk takes: the workbook fits, the registry's rewrite not.
        workbook_room = 64 * 1024
        filler = reg_text({"HKEY_CURRENT_USER\\Software\\Filler": {"Padding": "x" * workbook_room}})
        self.user_registry.write_bytes(filler.encode("utf-8"))
        run = self.run_host(OPEN, project=self.project, expect_exit=2, file_size_limit=workbook_room,
                            script='dialog 7000\n  check 5 on\n  click "OK"\n')
        self.assertRegex(run.stderr, r'(?m)^host: error: .*user\.reg.*File too large.*; the change is not saved$')
        self.assertRegex(run.stderr, r"(?m)^host: run aborted$")
        self.assertEqual(self.user_registry.read_bytes(), filler.encode("utf-8"), "the file keeps what it held")
        self.assertEqual([path.name for path in self.folder.iterdir() if path.name.startswith("user.reg")],
                         ["user.reg"])

    def test_hostile_characters_in_the_exchange_folder_reach_triq_engineer_unchanged(self):
        self.choose_translator()
        name = "ex change ;$(touch pwned) %PATH% `id` & 構造 🏗"
        if not WINDOWS:
            name += ' "quoted" back\\slash'
        exchange = self.folder / name
        exchange.mkdir()
        self.run_host("--exchange-folder", native(exchange), OPEN, project=self.project,
                      script=INFORMATION_OK, expect_exit=0)
        starts = self.triq_starts()
        self.assertEqual(len(starts), 1)
        self.assertEqual(starts[0]["args"], [native(exchange / EXPORT_NAME)])
        self.assertEqual(starts[0]["status"], "opened", starts[0])
        self.assertFalse(any(path.name == "pwned" for path in self.folder.rglob("pwned")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
