"""The pictures that the window driver leaves: the window's own pixels, checked where the layout
says what they show. Nothing is compared with a stored picture: fonts differ between machines."""

import unittest

from harness import OPEN, REAL_WINDOWS, SETTINGS, EndToEndCase, Picture

SETTINGS_SIZE = (360, 150)
INFORMATION_SIZE = (360, 165)
POPUP_TEXT = (19, 39, 190, 15)  # inside the pop-up's frame, left of its arrow (item 4 at 15,35 230x23)
OK_TEXT = (260, 122, 80, 13)    # inside the OK button's frame (item 1 at 255,117 90x23)
DETAILS = (255, 35, 90, 23)     # item 5
DARK = 60                       # brightness below which a pixel is ink, not disabled grey


@unittest.skipUnless(REAL_WINDOWS, "pictures exist only with the window driver (TRIQ_DIALOGS=windows)")
class PicturesTest(EndToEndCase):
    def setUp(self):
        super().setUp()
        self.install_triq_engineer()
        self.project = self.folder / "house.project"

    def picture(self, name):
        path = self.pictures / f"{name}.png"
        self.assertTrue(path.exists(), f"{name}.png; the folder holds {sorted(p.name for p in self.pictures.iterdir())}")
        return Picture(path)

    def assert_layout_plus_frame(self, picture, size):
        x, y, width, height = picture.client
        self.assertEqual((width, height), size, "the client area is the layout's size")
        self.assertGreater(x, 0, "a frame")
        self.assertGreater(y, x, "a caption above the client area")
        self.assertEqual(picture.width, x + width + x, "the frame is as wide on both sides")
        self.assertEqual(picture.height, y + height + x, "the bottom frame is as wide as the sides")

    def test_each_window_is_its_layout_plus_the_frame(self):
        self.run_host(SETTINGS, project=self.project, expect_exit=0, script='''
dialog 7001
  select 4 #2
  click "OK"
''')
        self.run_host(OPEN, project=self.project, expect_exit=0, script='''
dialog 7000 "Information"
  click "OK"
''')
        for name, size, title in (("dialog-7001-shown", SETTINGS_SIZE, "TRIQ Engineer Export Settings"),
                                  ("dialog-7001-closing", SETTINGS_SIZE, "TRIQ Engineer Export Settings"),
                                  ("dialog-7000-shown", INFORMATION_SIZE, "Information")):
            with self.subTest(name):
                picture = self.picture(name)
                self.assertEqual(picture.title, title)
                self.assert_layout_plus_frame(picture, size)

    def test_widening_moves_the_details_button_by_as_much(self):
        self.run_host(SETTINGS, expect_exit=0, script='''
dialog 7001
  resize 40
  cancel
''')
        before, after = self.picture("dialog-7001-shown"), self.picture("dialog-7001-closing")
        self.assert_layout_plus_frame(after, (SETTINGS_SIZE[0] + 40, SETTINGS_SIZE[1]))
        self.assertEqual(after.width - before.width, 40)
        x, y, width, height = DETAILS
        button = before.region(x, y, width, height)
        self.assertTrue(after.region(x + 40, y, width, height) == button, "the button's pixels, 40 further right")
        self.assertFalse(after.region(x, y, width, height) == button, "and no longer where it was")

    def test_the_placeholder_and_ok_are_drawn_disabled_until_a_translator_is_chosen(self):
        self.run_host(SETTINGS, expect_exit=0, script='''
dialog 7001
  expect popup 4 selected "Select translator"
  select 4 #3
  click "OK"
''')
        before, after = self.picture("dialog-7001-shown"), self.picture("dialog-7001-closing")
        for name, area in (("pop-up", POPUP_TEXT), ("OK", OK_TEXT)):
            with self.subTest(name):
                self.assertGreater(before.darkest(*area), DARK, f"the {name}'s text in disabled grey")
                self.assertLess(after.darkest(*area), DARK, f"the {name}'s text in ink once chosen")

    def test_a_nested_dialog_and_an_alert_leave_pictures_of_their_own(self):
        self.run_host(OPEN, project=self.project, expect_exit=0, script='''
alert "TRIQ Engineer Export Settings..."
dialog 7001
  click 5
  dialog "SAF Translators"
    click "Cancel"
  cancel
''')
        names = sorted(path.stem for path in self.pictures.iterdir())
        self.assertEqual(names, ["alert-warning-closing", "alert-warning-shown", "dialog-7001-closing",
                                 "dialog-7001-shown", "dialog-8000-closing", "dialog-8000-shown"])
        self.assertEqual(self.picture("alert-warning-shown").title, "Warning")


if __name__ == "__main__":
    unittest.main()
