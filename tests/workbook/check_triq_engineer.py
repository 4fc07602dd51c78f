#!/usr/bin/python3
"""The TRIQ Engineer stand-in: what it reads, what it refuses, and the start log it keeps."""
import datetime
import json
import os
import shutil
import socket
import tempfile
import unittest
import zipfile

import openpyxl

import script_support as s

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_openpyxl_workbook(path, version="2.2.0"):
    """An SAF workbook as another program writes it with openpyxl: extra sheets first and between,
    other column orders and header spellings, extra columns, dates, and blanks as nothing, as empty
    strings or as spaces."""
    book = openpyxl.Workbook()
    book.active.title = "Notes"
    book.active.append(["written by another program", datetime.datetime(2024, 5, 17, 8, 30)])
    sheets = {
        "StructuralCurveMember": [["Nodes [-]", "LCS Rotation [deg]", "cross section", "Color", "NAME"]] +
                                 [["P%d; P%d" % (i, i + 1), 0, "IPE200", None, "M%d" % i] for i in range(1, 200)] +
                                 [["", None, "", None, "   "], [None, None, None, None, None]],
        "LoadCase": [["Name", "Type"], ["LC1", "Permanent"]],
        "StructuralPointConnection": [["Coordinate X", "Id", "Coordinate-Y [m]", "Coordinate Z [m]", "Name."]] +
                                     [[i * 1.5, "{%d}" % i, 0, 0, "P%d" % i] for i in range(1, 201)],
        "StructuralCrossSection": [["Cross-section type", "Material", "name", "Created"],
                                   ["General", "S235", "CHS", datetime.datetime(2023, 1, 2)],
                                   ["Manufactured", "S235 ", "IPE200", datetime.date(2023, 2, 3)],
                                   [None, None, "\u00a0", None]],
        "StructuralMaterial": [["Quality", "Type", "Name", "Unit mass [kg/m3]"], ["S235", "Steel", "S235", 7850],
                               [None, None, "", None]],
        "Model": [["Name", "Frame of another writer"], ["Created", datetime.datetime(2024, 5, 17, 8, 30)],
                  ["saf version", version], ["System of units", "Metric"], ["Source type", "Software"],
                  ["Source application", "openpyxl \u00fcber"]],
    }
    for name, rows in sheets.items():
        sheet = book.create_sheet(name)
        for row in rows:
            sheet.append(row)
    for i in range(30):  # as SAF's own samples, which carry about 40 sheets
        book.create_sheet("StructuralSurfaceMember" if i == 0 else "Other%d" % i).append(["Name", "Id"])
    book.save(path)


def xml_part(body):
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + body


def write_handmade_workbook(path, **replaced):
    """Deflated parts with prefixed names, inline and rich-text strings and cells without references.
    `replaced` gives other contents to parts: "strings", "one" (the Model sheet), "two"."""
    part = xml_part

    parts = {
        "[Content_Types].xml": part(
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/book/main.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>'),
        "_rels/.rels": part(
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="R1" Type="%s/officeDocument" Target="/book/main.xml"/></Relationships>' % REL_NS),
        "book/main.xml": part(
            '<x:workbook xmlns:x="%s" xmlns:rel="%s"><x:sheets>'
            '<x:sheet name="Model" sheetId="7" rel:id="a"/>'
            '<x:sheet name="StructuralPointConnection" sheetId="8" rel:id="b"/>'
            '</x:sheets></x:workbook>' % (MAIN_NS, REL_NS)),
        "book/_rels/main.xml.rels": part(
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="a" Type="%s/worksheet" Target="../sheets/one.xml"/>'
            '<Relationship Id="b" Type="%s/worksheet" Target="../sheets/two.xml"/>'
            '<Relationship Id="c" Type="%s/sharedStrings" Target="strings.xml"/>'
            '</Relationships>' % (REL_NS, REL_NS, REL_NS)),
        "book/strings.xml": part(
            '<sst xmlns="%s"><si><r><t>SAF </t></r><r><rPr><b/></rPr><t>Version</t></r>'
            '<rPh><t>ignored</t></rPh></si><si><t>Name</t></si></sst>' % MAIN_NS),
        "sheets/one.xml": part(
            '<worksheet xmlns="%s"><sheetData>'
            '<row><c t="s"><v>0</v></c><c t="inlineStr"><is><t>2.2.0</t></is></c></row>'
            '<row><c t="inlineStr"><is><t>source application</t></is></c>'
            '<c t="inlineStr"><is><t xml:space="preserve">line_x000D_two &amp; more</t></is></c></row>'
            '</sheetData></worksheet>' % MAIN_NS),
        "sheets/two.xml": part(
            '<worksheet xmlns="%s"><sheetData>'
            '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
            '<row r="1"/>'
            '<row r="3"><c r="B3" t="inlineStr"><is><t>Q1</t></is></c><c r="C3"><v>1.5E-3</v></c></row>'
            '<row r="4"><c r="B4" t="inlineStr"><is><t>Q2</t></is></c></row>'
            '</sheetData></worksheet>' % MAIN_NS),
    }
    keys = {"strings": "book/strings.xml", "one": "sheets/one.xml", "two": "sheets/two.xml"}
    for key, body in replaced.items():
        parts[keys[key]] = body
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in parts.items():
            if callable(text):
                with archive.open(name, "w") as out:
                    text(out)
            else:
                archive.writestr(name, text.encode("utf-8") if isinstance(text, str) else text)


def worksheet(rows):
    return xml_part('<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN_NS, rows))


def set_declared_size(path, part, size):
    """Writes another inflated size for `part` into the central directory (the local header keeps its own)."""
    with open(path, "r+b") as f:
        data = f.read()
        at = data.index(b"PK\x01\x02")
        while True:
            name_length = int.from_bytes(data[at + 28:at + 30], "little")
            if data[at + 46:at + 46 + name_length] == part.encode():
                f.seek(at + 24)
                f.write(size.to_bytes(4, "little"))
                return
            at = data.index(b"PK\x01\x02", at + 46)


def hostile_workbooks(folder):
    """(name, message) of workbooks that try to make the reader take unbounded stack, memory or time."""
    def path(name):
        return os.path.join(folder, name)

    cases = []
    write_handmade_workbook(path("nested.xlsx"), one=worksheet("<a>" * 200000))
    cases.append(("nested.xlsx", "sheets/one.xml, line 2: elements nest deeper than 256 levels"))
    # Name at the last column: every row would reserve 16384 cells.
    far = '<row r="1"><c r="XFD1" t="inlineStr"><is><t>Name</t></is></c></row>' + "".join(
        '<row r="%d"><c r="XFD%d" t="inlineStr"><is><t>N%d</t></is></c></row>' % (r, r, r) for r in range(2, 3000))
    write_handmade_workbook(path("far-right.xlsx"), two=worksheet(far))
    cases.append(("far-right.xlsx", "more than 64 MiB of cells and strings"))
    huge = xml_part('<sst xmlns="%s"><si><t>SAF Version</t></si><si><t>Name</t></si><si><t>%s</t></si></sst>'
                    % (MAIN_NS, "x" * (1 << 20)))
    many = "".join('<row><c t="s"><v>2</v></c><c t="s"><v>2</v></c></row>' for _ in range(1000))
    write_handmade_workbook(path("shared.xlsx"), strings=huge,
                            one=worksheet('<row><c t="s"><v>0</v></c><c t="str"><v>2.2.0</v></c></row>' + many))
    cases.append(("shared.xlsx", "more than 64 MiB of cells and strings"))

    def long_string(out):
        out.write(xml_part('<sst xmlns="%s"><si><t>' % MAIN_NS).encode())
        for _ in range(100):
            out.write(b"x" * (1 << 20))
        out.write(b"</t></si></sst>")
    write_handmade_workbook(path("long-string.xlsx"), strings=long_string)
    cases.append(("long-string.xlsx", "book/strings.xml, line 2: a string longer than 1 MiB"))

    def bomb(out):
        out.write(worksheet("").split("<sheetData>")[0].encode() + b"<sheetData>")
        for _ in range(300):
            out.write(b" " * (1 << 20))
        out.write(b"</sheetData></worksheet>")
    write_handmade_workbook(path("bomb.xlsx"), two=bomb)
    cases.append(("bomb.xlsx", "'sheets/two.xml' is damaged: it is larger than 256 MiB"))
    write_handmade_workbook(path("understated.xlsx"), two=worksheet(" " * 5000000))
    set_declared_size(path("understated.xlsx"), "sheets/two.xml", 1000)
    cases.append(("understated.xlsx", "'sheets/two.xml' is damaged: it expands beyond 1000 bytes"))
    write_handmade_workbook(path("overstated.xlsx"))
    set_declared_size(path("overstated.xlsx"), "sheets/two.xml", 200 << 20)
    cases.append(("overstated.xlsx", "more than deflate can hold"))
    return cases


class StandIn(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="triq-engineer-")
        self.dir = os.path.realpath(self.folder.name)
        self.log = os.path.join(self.dir, "starts.log")

    def tearDown(self):
        self.folder.cleanup()

    def start(self, *args, exe=None, log=True):
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        env = {"TRIQ_ENGINEER_LOG": s.native(self.log)} if log else {"TRIQ_ENGINEER_LOG": ""}
        code, out, err = s.run(exe or s.OPTIONS.exe, list(args), cwd=self.dir, env_extra=env)
        after = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=1)
        return code, out, err, (before, after)

    def log_lines(self, path=None):
        with open(path or self.log, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.endswith("\n"), "each record ends its line")
        return [json.loads(line) for line in text.splitlines()]

    def assert_logged(self, entry, args, exit_code, window):
        self.assertEqual(entry["args"], list(args))
        self.assertEqual(entry["exitCode"], exit_code)
        self.assertEqual(entry["cwd"], s.native(self.dir))
        started = datetime.datetime.strptime(entry["time"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
            tzinfo=datetime.timezone.utc)
        self.assertTrue(window[0] <= started <= window[1], entry["time"])
        self.assertIsInstance(entry["pid"], int)

    def test_opens_the_writers_workbook_named_in_unicode(self):
        path = os.path.join(self.dir, "ACToTRIQEngineer \u00e9 \u6a21\u578b.xlsx")
        translator = "Translator \"quoted\" \\ \u00fc \U0001F600"
        s.write_workbook(os.path.join(self.dir, "plain.xlsx"), "--translator-hex", s.to_hex(translator))
        os.rename(os.path.join(self.dir, "plain.xlsx"), path)
        code, out, err, window = self.start(s.native(path))
        self.assertEqual(code, 0, err)
        for line in ("SAF version: 2.2.0", "Translator: " + translator, "Materials: 2", "Cross-sections: 3",
                     "Nodes: 36", "Members: 63",
                     "Sheets: Model Project StructuralMaterial StructuralCrossSection "
                     "StructuralPointConnection StructuralCurveMember"):
            self.assertIn(line + "\n", out)
        self.assertNotIn("Warning", out)
        [entry] = self.log_lines()
        self.assert_logged(entry, [s.native(path)], 0, window)
        self.assertEqual(entry["status"], "opened")
        summary = entry["summary"]
        self.assertEqual((summary["safVersion"], summary["translator"], summary["nodes"], summary["members"],
                          summary["materials"], summary["crossSections"], summary["warnings"]),
                         ("2.2.0", translator, 36, 63, 2, 3, []))

    def test_reads_deflated_workbooks_of_other_writers(self):
        other = {"translator": "openpyxl \u00fcber", "materials": 1, "crossSections": 2, "nodes": 200,
                 "members": 199}
        cases = [
            ("openpyxl.xlsx", write_openpyxl_workbook, dict(other, safVersion="2.2.0")),
            ("SAF 2.0", lambda path: write_openpyxl_workbook(path, "2.0.0"), dict(other, safVersion="2.0.0")),
            ("SAF 2.1, no patch", lambda path: write_openpyxl_workbook(path, "2.1"), dict(other, safVersion="2.1")),
            ("SAF 2.1 as a number", lambda path: write_openpyxl_workbook(path, 2.1), dict(other, safVersion="2.1")),
            ("handmade.xlsx", write_handmade_workbook,
             {"translator": "line\rtwo & more", "materials": 0, "crossSections": 0, "nodes": 2, "members": 0,
              "safVersion": "2.2.0"}),
        ]
        for name, writer, expected in cases:
            with self.subTest(name):
                path = os.path.join(self.dir, "workbook.xlsx")
                writer(path)
                with zipfile.ZipFile(path) as archive:
                    self.assertTrue(any(i.compress_type == zipfile.ZIP_DEFLATED for i in archive.infolist()))
                if os.path.exists(self.log):
                    os.remove(self.log)
                code, out, err, _ = self.start(s.native(path))
                self.assertEqual(code, 0, err)
                [entry] = self.log_lines()
                summary = entry["summary"]
                self.assertEqual({k: summary[k] for k in expected}, expected)
                self.assertEqual(summary["warnings"], [])

    def test_refuses_with_a_clear_message_and_logs_it(self):
        text = os.path.join(self.dir, "notes.xlsx")
        with open(text, "w") as f:
            f.write("this is not a zip archive, only some text\n" * 3)
        damaged = os.path.join(self.dir, "damaged.xlsx")
        s.write_workbook(damaged)
        # Stored again without compression, so that a byte of a sheet can be damaged in place.
        with zipfile.ZipFile(damaged) as archive:
            parts = [(info.filename, archive.read(info)) for info in archive.infolist()]
        with zipfile.ZipFile(damaged, "w", zipfile.ZIP_STORED) as archive:
            for name, part in parts:
                archive.writestr(name, part)
        with open(damaged, "r+b") as f:
            data = f.read()
            at = data.index(b"<sheetData>") + 2
            f.seek(at)
            f.write(bytes([data[at] ^ 0x01]))
        no_model = os.path.join(self.dir, "no-model.xlsx")
        book = openpyxl.Workbook()
        book.active.title = "Sheet1"
        book.save(no_model)
        missing = os.path.join(self.dir, "missing.xlsx")
        oversized = os.path.join(self.dir, "oversized.xlsx")
        with open(oversized, "wb") as f:
            f.truncate((1 << 30) + 1)  # sparse: takes no space
        versions = []
        for version in ("1.0.0", "2.3.0", "3.0", "2", "2.2.0 beta"):
            path = os.path.join(self.dir, "saf-%s.xlsx" % version)
            write_openpyxl_workbook(path, version)
            versions.append(("SAF " + version, [s.native(path)], 4,
                             "is an SAF workbook of version '%s', which this program does not read" % version))
        blank_version = os.path.join(self.dir, "blank-version.xlsx")
        write_openpyxl_workbook(blank_version, "  ")
        versions.append(("blank SAF version", [s.native(blank_version)], 4, "has no 'SAF Version' row"))
        cases = [
            ("no argument", [], 2, "expected exactly one argument"),
            ("two arguments", [s.native(damaged), s.native(text)], 2, "but got 2"),
            ("missing file", [s.native(missing)], 3, "cannot read '%s': the file does not exist" % s.native(missing)),
            ("a folder", [s.native(self.dir)], 3, "it is a folder"),
            ("over 1 GiB", [s.native(oversized)], 3, "cannot read '%s': the file is larger than 1 GiB" % s.native(oversized)),
            ("not a zip", [s.native(text)], 4, "not a zip archive"),
            ("damaged entry", [s.native(damaged)], 4, "is damaged: CRC-32 mismatch"),
            ("no Model sheet", [s.native(no_model)], 4, "there is no sheet 'Model'"),
        ] + versions + [(name, [s.native(os.path.join(self.dir, name))], 4, message)
                        for name, message in hostile_workbooks(self.dir)]
        for what, args, exit_code, message in cases:
            with self.subTest(what):
                if os.path.exists(self.log):
                    os.remove(self.log)
                code, out, err, window = self.start(*args)
                self.assertEqual(code, exit_code, out + err)
                self.assertIn(message, err)
                [entry] = self.log_lines()
                self.assert_logged(entry, args, exit_code, window)
                self.assertEqual(entry["status"], "error")
                self.assertIn(message, entry["error"])
                self.assertNotIn("summary", entry)

    def test_refuses_what_is_not_a_regular_file_without_reading_or_waiting(self):
        # Read, a device would fill memory and a FIFO without a writer would wait for ever.
        fifo = os.path.join(self.dir, "workbook-fifo.xlsx")
        os.mkfifo(fifo)
        cases = [("endless device", "/dev/zero", "character device"),
                 ("FIFO without a writer", fifo, "pipe" if s.under_wine() else "FIFO")]
        if s.under_wine():
            cases.append(("Windows device name", "NUL", "character device"))
        else:
            listening = socket.socket(socket.AF_UNIX)
            self.addCleanup(listening.close)
            listening.bind(os.path.join(self.dir, "workbook-socket.xlsx"))
            listening.listen()
            cases.append(("socket", os.path.join(self.dir, "workbook-socket.xlsx"), "socket"))
        for what, path, kind in cases:
            with self.subTest(what):
                if os.path.exists(self.log):
                    os.remove(self.log)
                name = path if path == "NUL" else s.native(path)
                code, out, err, _ = self.start(name)
                self.assertEqual(code, 3, out + err)
                message = "cannot read '%s': it is a %s, not a regular file" % (name, kind)
                self.assertIn(message, err)
                [entry] = self.log_lines()
                self.assertEqual((entry["status"], entry["exitCode"]), ("error", 3))
                self.assertIn(message, entry["error"])

    def test_help(self):
        code, out, err, _ = self.start("--help")
        self.assertEqual(code, 0, err)
        self.assertIn("Usage: TriqEngineer.exe <workbook.xlsx>", out)
        self.assertIn("TRIQ_ENGINEER_LOG", out)
        self.assertEqual(self.log_lines()[0]["status"], "help")

    def test_appends_beside_the_program_without_the_variable(self):
        program = os.path.join(self.dir, "bin", "TriqEngineer.exe")
        os.makedirs(os.path.dirname(program))
        shutil.copy2(s.OPTIONS.exe, program)
        workbook = os.path.join(self.dir, "model.xlsx")
        s.write_workbook(workbook)
        for args in ([s.native(workbook)], ["a", "b"]):
            self.start(*args, exe=program, log=False)
        entries = self.log_lines(os.path.join(self.dir, "bin", "TriqEngineer-starts.log"))
        self.assertEqual([(e["args"], e["exitCode"]) for e in entries], [([s.native(workbook)], 0), (["a", "b"], 2)])
        self.assertFalse(os.path.exists(self.log))


if __name__ == "__main__":
    s.main(__doc__)
