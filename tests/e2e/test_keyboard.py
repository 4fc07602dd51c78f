"""Every dialog and alert completed and cancelled by the keyboard alone, on the real windows: the
keys go to the control with the focus and the window system's dialog manager handles them."""

import unittest

from harness import OPEN, REAL_WINDOWS, SETTINGS, EndToEndCase, native, wine

WARNING = "The model could not be opened in TRIQ Engineer. Please check the followings, then try again:"
NOT_FOUND = "No supported TRIQ Engineer version available."
SAVE_FAILED = "Could not save SAF file."
LAUNCH_FAILED = "TRIQ Engineer was unable to open the SAF file."


@unittest.skipUnless(REAL_WINDOWS, "keys need the window driver (TRIQ_DIALOGS=windows)")
class KeyboardTest(EndToEndCase):
    def setUp(self):
        super().setUp()
        self.project = self.folder / "house.project"
        # The add-on's menu, and with it both commands, exists only where TRIQ Engineer is installed.
        self.install_triq_engineer()

    def closed(self, run, dialog):
        """The response line that follows the dialog's block in the transcript."""
        lines = run.transcript.splitlines()
        start = next(index for index, line in enumerate(lines) if line.startswith(f"dialog {dialog} "))
        return next(line for line in lines[start:] if line.startswith("closed:"))

    def answers(self, run):
        return [line.rsplit(" -> ", 1)[1] for line in run.transcript.splitlines() if line.startswith("alert ")]

    def test_the_export_settings_dialog(self):
        # Without a stored choice OK is disabled, so the focus starts on Cancel, the first tab stop.
        cases = [
            ("Tab to the pop-up, Down to the first translator, Enter for OK", '''
dialog 7001
  key Tab
  key Down
  expect popup 4 selected #1
  expect item 1 enabled
  key Enter
''', "closed: response 1 (accept)"),
            ("Enter on the focused Cancel", '''
dialog 7001
  key Enter
''', "closed: response 2 (cancel)"),
            ("Escape", '''
dialog 7001
  key Tab
  key Down
  key Escape
''', "closed: response 2 (cancel)"),
            ("Shift+Tab back from the pop-up to Cancel, Space presses it", '''
dialog 7001
  key Tab
  key Down
  key Shift+Tab
  key Space
''', "closed: response 2 (cancel)"),
            ("the arrows in the pop-up go down and back up", '''
dialog 7001
  key Tab
  key Down
  key Down
  expect popup 4 selected #2
  key Up
  expect popup 4 selected #1
  key End
  key Home
  expect popup 4 selected #1
  key Escape
''', "closed: response 2 (cancel)"),
        ]
        for description, script, closed in cases:
            with self.subTest(description):
                if self.project.exists():
                    self.project.unlink()  # no stored choice
                run = self.run_host(SETTINGS, project=self.project, expect_exit=0, script=script)
                self.assertEqual(self.closed(run, 7001), closed, str(run))

    def test_the_nested_translator_dialog(self):
        # Tab to Details (the push button with the focus is the default one), Enter opens the SAF
        # add-on's dialog; its own OK (Enter) or Escape closes it, and the focus is back on Details.
        # Its OK and Cancel stand together, so the arrows move between them.
        for keys, closed in ((["Enter"], "closed: response 1 (accept)"), (["Escape"], "closed: response 2 (cancel)"),
                             (["Right", "Space"], "closed: response 2 (cancel)"),
                             (["Left", "Left", "Enter"], "closed: response 1 (accept)")):
            with self.subTest(" ".join(keys)):
                actions = "".join(f"    key {key}\n" for key in keys)
                run = self.run_host(SETTINGS, expect_exit=0, script=f'''
dialog 7001
  key Tab
  key Tab
  key Enter
  dialog "SAF Translators"
{actions}  key Escape
''')
                self.assertEqual(self.closed(run, 8000), closed, str(run))
                self.assertEqual(self.closed(run, 7001), "closed: response 2 (cancel)")

    def test_the_information_dialog(self):
        self.run_host(SETTINGS, project=self.project, expect_exit=0, script='''
dialog 7001
  select 4 #2
  click "OK"
''')
        # The focus starts on OK, item 1; item 2 is the icon, so Escape closes as the close box does.
        cases = [
            ("Enter", "key Enter", "closed: response 1 (accept)", "unchecked"),
            ("Escape", "key Escape", "closed: response 2 (cancel)", "unchecked"),
            ("Tab to the check box, Space ticks it, Enter still presses OK",
             "key Tab\n  key Space\n  key Enter", "closed: response 1 (accept)", "checked"),
            ("Shift+Tab wraps to the check box", "key Shift+Tab\n  key Space\n  key Escape",
             "closed: response 2 (cancel)", "checked"),
            ("two Tabs come back to OK, Space presses it", "key Tab\n  key Tab\n  key Space",
             "closed: response 1 (accept)", "unchecked"),
        ]
        for description, keys, closed, check in cases:
            with self.subTest(description):
                wine("reg", "delete", "HKCU\\Software\\AddOnHost", "/f", check=False)  # shown again
                run = self.run_host(OPEN, project=self.project, expect_exit=0, script=f'''
dialog 7000 "Information"
  {keys}
''')
                self.assertEqual(self.closed(run, 7000), closed, str(run))
                self.assertIn(f'checkbox "Don\'t show this dialog again." {check}', run.transcript)

    def test_the_alerts(self):
        # The warning has two buttons, button 1 the default; the error alerts have one.
        self.run_host(SETTINGS, project=self.project, expect_exit=0, script='''
dialog 7001
  select 4 #2
  click "OK"
''')
        chosen = self.project.read_bytes()
        cases = [
            ("warning: Enter", ["--no-saf-addon"], "alert key Enter\ndialog 7001\n  key Escape", WARNING,
             '1 "TRIQ Engineer Export Settings..."'),
            ("warning: Escape", ["--no-saf-addon"], "alert key Escape", WARNING, '2 "Cancel"'),
            ("warning: Tab to Cancel, Enter", ["--no-saf-addon"], "alert key Tab Enter", WARNING, '2 "Cancel"'),
            ("warning: Left to Cancel, Space", ["--no-saf-addon"], "alert key Left Space", WARNING, '2 "Cancel"'),
            # TRIQ Engineer removed after the menu was registered.
            ("not found: Enter", "removed", "alert key Enter", NOT_FOUND, '1 "OK"'),
            ("not found: Escape answers its only button", "removed", "alert key Escape", NOT_FOUND, '1 "OK"'),
            ("save failed: Enter", ["--save-fails", "0x81300042"], "alert key Enter", SAVE_FAILED, '1 "OK"'),
            ("save failed: Escape", ["--save-fails", "0x81300042"], "alert key Escape", SAVE_FAILED, '1 "OK"'),
            ("launch failed: Enter", ["--launch-fails", "0x81300043"], "alert key Enter", LAUNCH_FAILED, '1 "OK"'),
            ("launch failed: Escape", ["--launch-fails", "0x81300043"], "alert key Escape", LAUNCH_FAILED,
             '1 "OK"'),
        ]
        for description, options, script, text, answer in cases:
            with self.subTest(description):
                installation = self.install_triq_engineer()
                if options == "removed":
                    options = ["--delete-before-commands", native(installation / "TriqEngineer.exe")]
                self.project.write_bytes(chosen)
                run = self.run_host(*options, OPEN, project=self.project, expect_exit=0,
                                    script=script + "\n")
                self.assertEqual(self.answers(run), [answer], str(run))
                self.assertIn(text, run.transcript)

    def test_keys_that_do_not_answer_the_alert_just_so_are_a_script_error(self):
        # After the error the alert keeps the answer it has, or gets its cancel answer.
        cases = [
            ("alert key Tab", "is still open after the keys", '2 "Cancel"'),
            ("alert key Enter Tab", "key Enter answered alert \"" + WARNING + "\" before the keys after it",
             '1 "TRIQ Engineer Export Settings..."'),
        ]
        for script, error, answer in cases:
            with self.subTest(script):
                run = self.run_host(OPEN, project=self.project, expect_exit=1, script=script + "\n")
                self.assertIn(error, run.stderr)
                self.assertEqual(self.answers(run), [answer])

if __name__ == "__main__":
    unittest.main()
