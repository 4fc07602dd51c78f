"""TRIQ Engineer Export Settings... end to end: the choice kept in the project file."""

import unittest

from harness import SETTINGS, WINDOWS, EndToEndCase, native
from host_trace import BALANCED_REPORT, PLANTED, SAF_COMMANDS, handles_left, saf_commands

PLACEHOLDER = "Select translator"
# The SAF add-on's translators when no preference file is named.
SAF_TRANSLATORS = ["SAF Default", "SAF Analytical", "SAF Steel only"]


class SettingsTest(EndToEndCase):
    def setUp(self):
        super().setUp()
        self.install_triq_engineer()
        self.project = self.folder / "house.project"

    def test_a_stored_choice_survives_reopening_the_project(self):
        run = self.run_host(SETTINGS, project=self.project, expect_exit=0, script=f'''
dialog 7001 "TRIQ Engineer Export Settings"
  expect popup 4 selected "{PLACEHOLDER}"
  expect item 1 disabled
  select 4 #3
  expect item 1 enabled
  click "OK"
''')
        chosen = self.chosen_entry(run.transcript)
        self.assertTrue(self.project.exists())

        run = self.run_host(SETTINGS, project=self.project, expect_exit=0, script=f'''
dialog 7001
  expect popup 4 selected "{chosen}"
  expect item 1 enabled
  cancel
''')
        self.assertIn("closed: response 2", run.transcript)

    @unittest.skipIf(WINDOWS, "a file size limit would stop the files of Wine itself too")
    def test_translators_the_file_cannot_take_are_told_and_end_the_run(self):
        translators = self.folder / "translators.txt"
        kept = "version 1\ntranslator SAF Default\ntranslator Steel frame\ncurrent Steel frame\n"
        translators.write_text(kept, encoding="utf-8")
        # The disk takes no file as large as the list saved again; every other write is smaller.
        run = self.run_host("--saf-translators", native(translators), SETTINGS, expect_exit=2,
                            file_size_limit=len(kept) - 1, script='''
dialog 7001
  select 4 #2
  click "Details..."
dialog 8000
  click "OK"
  cancel
''')
        self.assertRegex(run.stderr, r'(?m)^host: error: SafAddOn: ".*translators\.txt": cannot write: File too '
                                     r'large; the change is not saved$')
        self.assertRegex(run.stderr, r"(?m)^host: run aborted$")
        self.assertEqual(translators.read_text(encoding="utf-8"), kept)
        self.assertEqual([path.name for path in self.folder.iterdir() if path.name.startswith("translators")],
                         ["translators.txt"])

    @staticmethod
    def chosen_entry(transcript):
        # The pop-up line of the closed dialog: the entry marked as selected.
        line = next(line for line in transcript.splitlines() if line.strip().startswith("[4] popup"))
        selected = next(part for part in line.split(", ") if "*selected*" in part)
        return selected.split('"')[1]

    def test_without_the_saf_add_on_only_cancel_is_left(self):
        run = self.run_host("--no-saf-addon", SETTINGS, expect_exit=0, script=f'''
dialog 7001
  expect popup 4 entries "{PLACEHOLDER}"
  expect item 1 disabled
  click 5
  expect popup 4 entries "{PLACEHOLDER}"
  click "Cancel"
''')
        self.assertIn("closed: response 2", run.transcript)

    def test_a_damaged_project_is_refused_and_left_as_it_was(self):
        self.run_host(SETTINGS, project=self.project, expect_exit=0, script='''
dialog 7001
  select 4 #2
  click 1
''')
        original = self.project.read_bytes()
        damaged = bytearray(original)
        damaged[len(damaged) // 2] ^= 0x20
        self.project.write_bytes(bytes(damaged))
        run = self.run_host(SETTINGS, project=self.project, expect_exit=2)
        self.assertIn(self.project.name, run.stderr)
        self.assertEqual(self.project.read_bytes(), bytes(damaged))

    def test_legacy_hosts_let_the_saf_add_on_fill_the_popup(self):
        for version, build, command in (("26", "3999", "'FTRP'"), ("26", "4000", "'GTRS'"), ("27", "100", "'GTRS'")):
            with self.subTest(version=version, build=build):
                run = self.run_host("--trace", "--host-version", version, "--build", build, SETTINGS, expect_exit=0)
                self.assertIn(command, run.stdout)
                self.assertIn("closed: response 2", run.transcript)

    def test_every_saf_command_failing_leaves_no_handle_acquired(self):
        # The pop-up is filled on a handle of its own: from 26 build 4000 the add-on reads the list
        # (GTRS) and the current translator (GSTD), before that the SAF add-on fills the pop-up
        # (FTRP). A failure before the release leaves only the placeholder; a failing release comes
        # after the filling. Details... then runs the SAF add-on's dialog on another handle (SSTD,
        # ISID, and GSTD after OK), shown unless the acquire or the dialog command fails. The host
        # fails the run when a handle is left acquired.
        current, legacy = ("27", "100"), ("26", "3999")
        placeholder_only, filled = [PLACEHOLDER], [PLACEHOLDER, *SAF_TRANSLATORS]
        unfilled_by = {current: {"LADA", "GTRS", "GSTD"}, legacy: {"LADA", "FTRP"}}
        unsent = {current: {"FTRP"}, legacy: {"GTRS"}}
        for host in (current, legacy):
            for failing in SAF_COMMANDS:
                entries = placeholder_only if failing in unfilled_by[host] else filled
                saf_dialog = failing not in ("LADA", "ISID")
                with self.subTest(host=host, failing=failing):
                    script = "dialog 7001\n  expect popup 4 entries " + " ".join(f'"{entry}"' for entry in entries)
                    script += "\n  click 5\n" + ('  dialog 8000\n    click "OK"\n' if saf_dialog else "") + "  cancel\n"
                    run = self.run_host("--trace", "--host-version", host[0], "--build", host[1], "--saf-fail",
                                        f"{failing}={PLANTED}", SETTINGS, expect_exit=0, script=script)
                    commands = saf_commands(run)
                    self.assertEqual((failing, PLANTED) in commands, failing not in unsent[host], commands)
                    self.assertEqual(handles_left(commands), 0, commands)
                    self.assertIn(BALANCED_REPORT, run.stdout)
                    self.assertNotIn("alert ", run.transcript)

    def test_a_resize_moves_and_widens_the_items(self):
        self.run_host(SETTINGS, expect_exit=0, script='''
dialog 7001
  resize 40
  expect size 400 150
  expect item 1 rect 295 117 90 23
  expect item 2 rect 195 117 90 23
  expect item 3 rect 15 5 370 23
  expect item 4 rect 15 35 270 23
  expect item 5 rect 295 35 90 23
  expect item 6 rect 15 68 18 18
  expect item 7 rect 40 65 345 33
  expect item 8 rect 15 105 370 2
  cancel
''')


if __name__ == "__main__":
    unittest.main()
