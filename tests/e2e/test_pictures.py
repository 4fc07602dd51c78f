"""The pictures that the window driver leaves: the window's own pixels, checked where the layout
says what they show, at the display's resolution (TRIQ_DPI: the layout scaled by DPI / 96).
Nothing is compared with a stored picture: fonts differ between machines."""

import os
import shutil
import unittest
from pathlib import Path

from harness import DPI, OPEN, REAL_WINDOWS, SETTINGS, EndToEndCase, Picture, wine


def px(units):
    """Dialog units in pixels at the display's DPI, rounded as the window does (half away from 0)."""
    return (units * DPI + 48) // 96


def scaled(*units):
    return tuple(px(value) for value in units)


SETTINGS_SIZE = (360, 150)
INFORMATION_SIZE = (360, 165)
POPUP_TEXT = (19, 39, 190, 15)  # inside the pop-up's frame, left of its arrow (item 4 at 15,35 230x23)
OK_TEXT = (260, 122, 80, 13)    # inside the OK button's frame (item 1 at 255,117 90x23)
DETAILS = (255, 35, 90, 23)     # item 5
CANCEL = (155, 117, 90, 23)     # item 2
POPUP = (15, 35, 230, 23)       # item 4
DARK = 60                       # brightness below which a pixel is ink, not disabled grey
SCENARIO_SETTINGS = '''
dialog 7001
  select 4 #2
  click "OK"
'''
SCENARIO_OPEN = '''
dialog 7000 "Information"
  click "OK"
'''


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
        self.assertEqual((width, height), scaled(*size), f"the client area is the layout's size at {DPI} DPI")
        self.assertGreater(x, 0, "a frame")
        self.assertGreater(y, x, "a caption above the client area")
        self.assertEqual(picture.width, x + width + x, "the frame is as wide on both sides")
        self.assertEqual(picture.height, y + height + x, "the bottom frame is as wide as the sides")

    def test_each_window_is_its_layout_plus_the_frame(self):
        self.run_host(SETTINGS, project=self.project, expect_exit=0, script=SCENARIO_SETTINGS)
        self.run_host(OPEN, project=self.project, expect_exit=0, script=SCENARIO_OPEN)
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
        self.assertEqual(after.width - before.width, px(360 + 40) - px(360))
        x, y, width, height = DETAILS
        button = before.region(*scaled(x, y, width, height))
        self.assertTrue(after.region(*scaled(x + 40, y, width, height)) == button,
                        "the button's pixels, 40 units further right")
        self.assertFalse(after.region(*scaled(x, y, width, height)) == button, "and no longer where it was")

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
                self.assertGreater(before.darkest(*scaled(*area)), DARK, f"the {name}'s text in disabled grey")
                self.assertLess(after.darkest(*scaled(*area)), DARK, f"the {name}'s text in ink once chosen")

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

    def test_the_same_run_makes_the_same_pictures_byte_for_byte(self):
        runs = []
        for attempt in range(2):
            for file in self.pictures.iterdir():
                file.unlink()
            if self.project.exists():
                self.project.unlink()
            self.run_host(SETTINGS, project=self.project, expect_exit=0, script=SCENARIO_SETTINGS)
            self.run_host(OPEN, project=self.project, expect_exit=0, script=SCENARIO_OPEN)
            kept = self.folder / f"run-{attempt}"
            shutil.copytree(self.pictures, kept)
            runs.append({file.name: file.read_bytes() for file in kept.iterdir()})
        self.assertEqual(sorted(runs[0]), ["dialog-7000-closing.png", "dialog-7000-shown.png",
                                           "dialog-7001-closing.png", "dialog-7001-shown.png"])
        for name in runs[0]:
            with self.subTest(name):
                self.assertTrue(runs[0][name] == runs[1][name], f"{name} differs between the runs")

    def test_the_close_box_shows_a_cross(self):
        # The frame's close glyph comes from the Marlett font: a cross, the same mirrored left to
        # right and top to bottom. A missing font draws a letter in its place.
        self.run_host(SETTINGS, expect_exit=0, script="dialog 7001\n  cancel\n")
        picture = self.picture("dialog-7001-shown")
        side, caption_bottom = picture.client[0], picture.client[1]
        size = caption_bottom - side  # the caption is as high as the close box is wide, or more
        left = picture.width - side - size
        ink = set()
        for y in range(side, caption_bottom):
            row = picture.rows[y]
            for x in range(left, picture.width - side):
                red, green, blue = row[x * 4:x * 4 + 3]
                if (red * 299 + green * 587 + blue * 114) // 1000 < DARK:
                    ink.add((x, y))
        self.assertGreaterEqual(len(ink), 8, "the close box holds a glyph")
        xs, ys = [x for x, _ in ink], [y for _, y in ink]
        for name, mirrored in (("left to right", {(min(xs) + max(xs) - x, y) for x, y in ink}),
                               ("top to bottom", {(x, min(ys) + max(ys) - y) for x, y in ink})):
            with self.subTest(name):
                self.assertGreaterEqual(len(ink & mirrored), 0.9 * len(ink), f"the glyph, mirrored {name}")

    def test_the_focus_is_shown(self):
        # The focus starts on Cancel (OK is disabled); two Tabs take it over the pop-up to Details,
        # which then also is the default button. Nothing else changes on the way.
        self.run_host(SETTINGS, expect_exit=0, script="dialog 7001\n  key Tab\n  key Tab\n  cancel\n")
        before, after = self.picture("dialog-7001-shown"), self.picture("dialog-7001-closing")
        for name, (x, y, width, height), changed in (("Details", DETAILS, True), ("Cancel", CANCEL, True),
                                                     ("the pop-up", POPUP, False)):
            with self.subTest(name):
                area = scaled(x, y, width, height)
                self.assertEqual(before.region(*area) != after.region(*area), changed)

    def test_pictures_are_refused_where_the_prefix_cannot_make_them(self):
        app_x11 = "HKCU\\Software\\Wine\\AppDefaults\\addon-host.exe\\X11 Driver"
        fonts = Path(os.environ["WINEPREFIX"]) / "drive_c" / "windows" / "Fonts"
        cases = [
            ("Wine does not draw the frames", "Decorated = N",
             lambda: wine("reg", "delete", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated", "/f"),
             lambda: wine("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated", "/d", "N", "/f")),
            ("the program's own setting comes first", "Decorated = N",
             lambda: wine("reg", "add", app_x11, "/v", "Decorated", "/d", "Y", "/f"),
             lambda: wine("reg", "delete", app_x11, "/f")),
            ("no Marlett font", "lacks it: copy Wine's fonts",
             lambda: (fonts / "marlett.ttf").rename(self.folder / "marlett.ttf"),
             lambda: (self.folder / "marlett.ttf").rename(fonts / "marlett.ttf")),
        ]
        for description, message, remove, restore in cases:
            with self.subTest(description):
                remove()
                try:
                    run = self.run_host(SETTINGS, expect_exit=2, script="dialog 7001\n  cancel\n")
                finally:
                    restore()
                self.assertIn("--windows: pictures under Wine need", run.stderr)
                self.assertIn(message, run.stderr)
                self.assertEqual(list(self.pictures.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
