"""Where the add-on finds TRIQ Engineer: the registry states it meets, seen through its menu."""

import unittest

from harness import TRIQ_LIST_KEY, EndToEndCase, native


class LocatorTest(EndToEndCase):
    def has_menu(self):
        run = self.run_host(expect_exit=0)
        return 'menu 32500 "TRIQ Engineer Connection"' in run.stdout

    def test_registry_states(self):
        valid = self.install_triq_engineer("valid")
        empty = self.folder / "empty"
        empty.mkdir()
        cases = [
            ("no TRIQ key", {}, False),
            ("TRIQ key without installations", {"HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ": None}, False),
            ("installation list without sub-keys", {TRIQ_LIST_KEY: None}, False),
            ("one valid installation", {TRIQ_LIST_KEY + "\\5.1": {"InstallDir": native(valid)}}, True),
            ("last installation lacks InstallDir",
             {TRIQ_LIST_KEY + "\\1.0": {"InstallDir": native(valid)}, TRIQ_LIST_KEY + "\\2.0": {"Other": "x"}}, False),
            ("last installation has an empty InstallDir",
             {TRIQ_LIST_KEY + "\\1.0": {"InstallDir": native(valid)}, TRIQ_LIST_KEY + "\\2.0": {"InstallDir": ""}}, False),
            ("last installation's folder lacks the executable",
             {TRIQ_LIST_KEY + "\\1.0": {"InstallDir": native(valid)}, TRIQ_LIST_KEY + "\\2.0": {"InstallDir": native(empty)}},
             False),
            # Sub-keys are handed over in name order, ignoring case: "b" comes after "A".
            ("the valid installation comes last",
             {TRIQ_LIST_KEY + "\\A-old": {"InstallDir": native(empty)}, TRIQ_LIST_KEY + "\\b-new": {"InstallDir": native(valid)}},
             True),
            ("a valid installation that does not come last",
             {TRIQ_LIST_KEY + "\\a-valid": {"InstallDir": native(valid)}, TRIQ_LIST_KEY + "\\B-broken": {"InstallDir": native(empty)}},
             False),
            ("sub-keys are compared as text: 9 comes after 10",
             {TRIQ_LIST_KEY + "\\10": {"InstallDir": native(empty)}, TRIQ_LIST_KEY + "\\9": {"InstallDir": native(valid)}},
             True),
            ("a sub-key name with non-ASCII characters", {TRIQ_LIST_KEY + "\\Versión 構造": {"InstallDir": native(valid)}},
             True),
            ("installation dir with a trailing separator",
             {TRIQ_LIST_KEY + "\\7": {"InstallDir": native(valid) + ("\\" if native(valid)[1] == ":" else "/")}}, True),
        ]
        for description, keys, expected in cases:
            with self.subTest(description):
                self.set_registry(keys)
                self.assertEqual(self.has_menu(), expected)

    def test_an_installation_folder_with_non_ascii_characters(self):
        self.install_triq_engineer("TRIQ Engineer 構造 Ünïcode")
        self.assertTrue(self.has_menu())


if __name__ == "__main__":
    unittest.main()
