"""The add-on's boundary, through the substitute host: exports, lifecycle, menu registration."""

import shutil
import unittest

from harness import (BIN_DIR, EXE, MODULE, WINDOWS, EndToEndCase, native)

MENU_LINES = [
    'name "TRIQ Engineer In-Out: Export/Import add-on"',
    'description "TRIQ Engineer In-Out: Export/Import add-on"',
    'menu 32500 "TRIQ Engineer Connection"',
    'item 1 "Open in TRIQ Engineer..." flags [ES E3 ED EM] icon 10001 prompt "Open in TRIQ Engineer..."',
    'item 2 "TRIQ Engineer Export Settings..." flags [ES E3 ED EM] icon 10001 prompt "TRIQ Engineer Export Settings..."',
]

ABNORMAL = 'Abnormal add-on termination ("{}")\n'


class ShellTest(EndToEndCase):
    def test_the_menu_is_registered_only_where_triq_engineer_is_installed(self):
        run = self.run_host(expect_exit=0)
        self.assertIn("no menu", run.stdout)
        self.assertNotIn("TRIQ Engineer Connection", run.stdout)

        self.install_triq_engineer()
        run = self.run_host(expect_exit=0)
        for line in MENU_LINES:
            self.assertIn(line, run.stdout)
        self.assertNotIn("Abnormal add-on termination", run.stderr)

    def test_an_unload_without_release_is_reported_once_with_the_module_path(self):
        self.install_triq_engineer()
        run = self.run_host("--skip-release", expect_exit=0)
        message = ABNORMAL.format(native(MODULE))
        if WINDOWS:
            self.assertEqual(run.stderr.lower().count(message.lower()), 1, str(run))
        else:
            self.assertEqual(run.stderr.count(message), 1, str(run))

    def test_a_module_path_longer_than_the_path_buffer_is_cut_to_fit(self):
        # The add-on keeps 259 units of its path and a terminator; the loader may fill the buffer
        # without one when the path is longer.
        folder = self.folder
        while len(native(folder / "TriqAddOn.apx")) < 300:
            folder = folder / ("long-folder-name-" + "x" * 40)
        folder.mkdir(parents=True)
        for library in BIN_DIR.iterdir():
            if library.suffix in (".apx", ".dll", ".so"):
                shutil.copy2(library, folder / library.name)
        module = folder / "TriqAddOn.apx"
        self.install_triq_engineer()
        run = self.run_host("--skip-release", module=module, expect_exit=0)
        message = ABNORMAL.format(native(module)[:259])
        stderr = run.stderr.lower() if WINDOWS else run.stderr
        self.assertEqual(stderr.count(message.lower() if WINDOWS else message), 1, str(run))

    def test_an_add_on_still_loaded_when_the_process_exits_reports_it_and_exits_cleanly(self):
        self.install_triq_engineer()
        run = self.run_host("--skip-release", "--keep-loaded", expect_exit=0)
        self.assertIn("host: TriqAddOn.apx: left loaded (--keep-loaded)", run.stdout)
        message = ABNORMAL.format(native(MODULE))
        stderr = run.stderr.lower() if WINDOWS else run.stderr
        self.assertEqual(stderr.count(message.lower() if WINDOWS else message), 1, str(run))

    def test_a_second_load_runs_the_load_steps_again(self):
        run = self.run_host("--load-twice", expect_exit=0)
        self.assertNotIn("Abnormal add-on termination", run.stderr)
        # Each load opens the module's resource cache and each unload closes it again.
        for load in ("TriqAddOn.apx (first load)", "TriqAddOn.apx"):
            self.assertIn(f"host: {load}: its load steps opened 1 resource cache(s)", run.stdout)
            self.assertIn(f"host: {load}: its unload steps closed 1 resource cache(s)", run.stdout)
        self.assertIn("host: unloaded TriqAddOn.apx (first load)", run.stdout)

        # The short path never initialises the add-on; the full load after it does, once.
        self.install_triq_engineer()
        run = self.run_host("--load-twice", "--skip-release", expect_exit=0)
        self.assertEqual(run.stderr.count("Abnormal add-on termination"), 1, str(run))

    def test_files_that_are_no_add_on_are_refused(self):
        not_a_module = self.folder / "Broken.apx"
        not_a_module.write_bytes(b"MZ this is no module")
        no_exports = self.folder / ("NoExports" + (".dll" if WINDOWS else ".so"))
        shutil.copy2(BIN_DIR / ("GSXMLUtils.dll" if WINDOWS else "libGSXMLUtils.so"), no_exports)
        for module in (not_a_module, no_exports, self.folder / "missing.apx"):
            with self.subTest(module=module.name):
                run = self.run_host(module=module, expect_exit=2)
                self.assertIn(module.name, run.stderr)

    def test_callbacks_before_the_table_answer_without_effect(self):
        self.install_triq_engineer()
        run = self.run_host("--early-callbacks", expect_exit=0)
        for answer in ("ReportEnvironment -> 0", "RegisterMenus -> 0x81060001", "InstallHandlers -> 0x81060001",
                       "ReleaseData -> 0x81060001"):
            self.assertIn(f"host: TriqAddOn.apx: before the table: {answer}\n", run.stdout)
        # Nothing was kept from those calls: the normal lifecycle that follows works as ever.
        for line in MENU_LINES:
            self.assertIn(line, run.stdout)

    def test_callbacks_without_a_table_then_unload_leave_nothing_behind(self):
        self.install_triq_engineer()
        run = self.run_host("--only-early-callbacks", expect_exit=0)
        self.assertIn("host: TriqAddOn.apx: before the table: InstallHandlers -> 0x81060001\n", run.stdout)
        self.assertIn("host: unloaded TriqAddOn.apx\n", run.stdout)
        # No token was kept, so the unload is a normal one.
        self.assertNotIn("Abnormal add-on termination", run.stdout + run.stderr)

    def test_an_empty_menu_slot_is_handed_back_to_the_host(self):
        self.install_triq_engineer()
        run = self.run_host("--empty-slot", "AddMenuFromResource", expect_exit=0)
        self.assertIn("host: TriqAddOn.apx: RegisterMenus answered 0x81060387, the code of the slot left empty "
                      "by --empty-slot", run.stdout)
        self.assertIn("no menu", run.stdout)


if __name__ == "__main__":
    unittest.main()
