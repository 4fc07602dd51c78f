#!/usr/bin/python3
"""Opens the writer's workbooks with openpyxl: sheets, required columns and the sample's values."""
import math
import os
import re
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

import openpyxl

import script_support as s

# Every sheet, row and column that SAF defines for what the host writes, spelt as SAF spells them;
# "*" marks a required row or column. Model and Project are laid out vertically (name in column A,
# value in column B), the others are tables with their headers in row 1.
SAF = {
    "Model": ["SAF Version*", "Global coordinate system*", "LCS of cross-section*", "System of units*",
              "National code*", "Name", "Description", "Discipline", "Level of detail", "Status", "Owner",
              "Revision number", "Created", "Last update", "Source type", "Source application",
              "Source company", "Ignored objects", "Ignored groups", "Id"],
    "Project": ["Name", "Description", "Project nr", "Created", "Last update", "Project type", "Project kind",
                "Building type", "Status", "Location", "Id"],
    "StructuralMaterial": ["Name*", "Type*", "Subtype", "Quality*", "Unit mass [kg/m3]", "E modulus [MPa]",
                           "G modulus [MPa]", "Poisson Coefficient", "Thermal expansion [1/K]",
                           "Design properties", "Id"],
    "StructuralCrossSection": ["Name*", "Material*", "Cross-section type*", "Shape", "Parameters [mm]",
                               "Profile", "Form code", "Description ID of the profile", "A [m2]", "Iy [m4]",
                               "Iz [m4]", "It [m4]", "Iw [m6]", "Wply [m3]", "Wplz [m3]", "Id"],
    "StructuralPointConnection": ["Name*", "Coordinate X [m]*", "Coordinate Y [m]*", "Coordinate Z [m]*", "Id"],
    "StructuralCurveMember": ["Name*", "Type", "Cross section*", "Arbitrary definition", "Nodes*", "Segments*",
                              "Internal nodes", "Length [m]", "Geometrical shape", "LCS*", "LCS Rotation [deg]*",
                              "Coordinate X [m]*", "Coordinate Y [m]*", "Coordinate Z [m]*", "System line*",
                              "Structural Y Eccentricity of Beg Node [mm]",
                              "Structural Z Eccentricity of Beg Node [mm]",
                              "Structural Y Eccentricity of End Node [mm]",
                              "Structural Z Eccentricity of End Node [mm]",
                              "Analysis Y Eccentricity of Beg Node [mm]*",
                              "Analysis Z Eccentricity of Beg Node [mm]*",
                              "Analysis Y Eccentricity of End Node [mm]*",
                              "Analysis Z Eccentricity of End Node [mm]*", "Layer", "Behaviour in analysis*",
                              "Color", "Parent ID", "Id"],
}
VERTICAL = ("Model", "Project")
SHEETS = list(SAF)


def names(sheet):
    return [name.rstrip("*") for name in SAF[sheet]]


def required(sheet):
    return [name.rstrip("*") for name in SAF[sheet] if name.endswith("*")]


def key(header):
    """Headers compare case-insensitively and without their unit."""
    return re.sub(r"\s*\[.*\]\s*$", "", header).strip().lower()


def table(workbook, name):
    rows = list(workbook[name].iter_rows(values_only=True))
    headers = [key(h) for h in rows[0]]
    assert len(set(headers)) == len(headers), "duplicate headers in %s: %s" % (name, headers)
    return headers, [dict(zip(headers, row)) for row in rows[1:]]


def properties(workbook, name):
    return {row[0]: row[1] for row in workbook[name].iter_rows(values_only=True)}


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


class WorkbookCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="safworkbook-openpyxl-")
        self.path = os.path.join(self.folder.name, "model.xlsx")

    def tearDown(self):
        self.folder.cleanup()

    def open(self, *options):
        s.write_workbook(self.path, *options)
        return openpyxl.load_workbook(self.path)


class SampleWorkbook(WorkbookCase):
    def test_package_is_a_clean_zip(self):
        s.write_workbook(self.path)
        with zipfile.ZipFile(self.path) as archive:
            self.assertIsNone(archive.testzip())
            names = archive.namelist()
            self.assertEqual(len(names), len(set(names)))
            self.assertFalse([n for n in names if n.startswith("/")])
            types = ET.fromstring(archive.read("[Content_Types].xml"))
            overrides = {e.get("PartName"): e.get("ContentType") for e in types
                         if e.tag.endswith("Override")}
            self.assertEqual(overrides.get("/xl/workbook.xml"),
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
            for name in names:
                if name.endswith(".xml") or name.endswith(".rels"):
                    ET.fromstring(archive.read(name))  # well-formed for a strict parser

    def test_every_sheet_row_and_column_is_one_saf_defines(self):
        for options in ([], ["--generate", "1,1,1"]):  # the second without project data
            with self.subTest(options=options):
                book = self.open(*options)
                self.assertEqual(book.sheetnames, SHEETS)
                for sheet in VERTICAL:
                    rows = list(book[sheet].iter_rows(values_only=True))
                    written = [row[0] for row in rows]
                    self.assertEqual(len(written), len(set(written)), sheet)
                    self.assertEqual([n for n in written if n not in names(sheet)], [], sheet)
                    if sheet == "Model":
                        self.assertEqual([n for n in required(sheet) if n not in written], [], sheet)
                    self.assertTrue(all(len(row) == 2 and row[1] not in (None, "") for row in rows), rows)
                for sheet in SHEETS[len(VERTICAL):]:
                    rows = list(book[sheet].iter_rows(values_only=True))
                    self.assertEqual(list(rows[0]), names(sheet), sheet)
                    columns = [names(sheet).index(n) for n in required(sheet)]
                    for number, row in enumerate(rows[1:], start=2):
                        self.assertEqual([SAF[sheet][c] for c in columns if row[c] in (None, "")], [],
                                         "%s row %d: required cells left blank" % (sheet, number))

    def test_model_and_project_sheets(self):
        book = self.open("--translator-hex", s.to_hex("SAF Translator (Default)"))
        model = properties(book, "Model")
        self.assertEqual(model["SAF Version"], "2.2.0")
        self.assertEqual(model["System of units"], "Metric")
        self.assertEqual(model["Global coordinate system"], "Z vertical")
        self.assertTrue(model["LCS of cross-section"])
        self.assertEqual(model["National code"], "EC-Standard-EN")
        self.assertEqual(model["Source type"], "Software")
        self.assertEqual(model["Source application"], "SAF Translator (Default)")
        self.assertEqual(properties(book, "Project")["Name"], "Sample frame")

    def test_blanks_are_empty_cells(self):
        book = self.open()
        for sheet in book:
            for row in sheet.iter_rows(values_only=True):
                self.assertNotIn("", row, "%s: a blank written as an empty string" % sheet.title)

    def test_materials_and_sections(self):
        book = self.open()
        _, materials = table(book, "StructuralMaterial")
        by_name = {m["name"]: m for m in materials}
        self.assertEqual(set(by_name), {"C30/37", "S355"})
        self.assertEqual(by_name["C30/37"]["type"], "Concrete")
        self.assertEqual(by_name["C30/37"]["e modulus"], 33000)
        self.assertEqual(by_name["S355"]["type"], "Steel")
        self.assertEqual(by_name["S355"]["quality"], "S355")
        self.assertEqual(by_name["S355"]["unit mass"], 7850)

        _, sections = table(book, "StructuralCrossSection")
        by_name = {x["name"]: x for x in sections}
        column = by_name["R400x400"]
        self.assertEqual((column["material"], column["cross-section type"], column["shape"],
                          column["parameters"]), ("C30/37", "Parametric", "Rectangle", "400; 400"))
        for profile in ("HEB300", "IPE300"):
            section = by_name[profile]
            self.assertEqual((section["material"], section["cross-section type"], section["profile"]),
                             ("S355", "Manufactured", profile))
            self.assertEqual(section["form code"], 1)
            self.assertTrue(is_number(section["a"]) and section["a"] > 0)
        self.assertAlmostEqual(by_name["HEB300"]["a"], 0.01491)

    def test_nodes_and_members_form_the_frame(self):
        book = self.open()
        _, nodes = table(book, "StructuralPointConnection")
        self.assertEqual(len(nodes), 36)
        points = {}
        for node in nodes:
            xyz = (node["coordinate x"], node["coordinate y"], node["coordinate z"])
            self.assertTrue(all(is_number(v) for v in xyz), node)
            points[node["name"]] = xyz
        self.assertEqual(points["N1"], (0, 0, 0))
        self.assertEqual(set(points.values()),
                         {(x, y, z) for x in (0, 6, 12) for y in (0, 5, 10) for z in (0, 3.5, 7, 10.5)})

        _, members = table(book, "StructuralCurveMember")
        self.assertEqual(len(members), 63)
        kinds = {}
        for member in members:
            kinds[member["type"]] = kinds.get(member["type"], 0) + 1
            ends = member["nodes"].split("; ")
            self.assertEqual(len(ends), 2, member)
            a, b = (points[e] for e in ends)
            self.assertAlmostEqual(member["length"], math.dist(a, b), msg=member["name"])
            self.assertEqual(member["segments"], "Line")
            self.assertEqual((member["lcs"], member["system line"], member["behaviour in analysis"]),
                             ("z by vector", "Centre", "Standard"))
            vertical = a[:2] == b[:2]
            self.assertEqual(member["type"], "Column" if vertical else "Beam", member["name"])
            self.assertEqual(member["cross section"], "R400x400" if vertical else
                             ("HEB300" if a[1] == b[1] else "IPE300"), member["name"])
            for header, value in member.items():
                if "eccentricity" in header:  # the model has analysis eccentricities only
                    self.assertEqual(value, 0 if header.startswith("analysis") else None, header)
        self.assertEqual(kinds, {"Column": 27, "Beam": 36})

    def test_read_only_mode_reads_the_same(self):
        s.write_workbook(self.path)
        streamed = openpyxl.load_workbook(self.path, read_only=True)
        rows = list(streamed["StructuralCurveMember"].iter_rows(values_only=True))
        self.assertEqual(len(rows), 64)
        streamed.close()


class HostileText(WorkbookCase):
    # Characters that openpyxl reads back unchanged; control characters are checked by the unit tests,
    # because openpyxl does not decode their _xHHHH_ escapes.
    TEXTS = [
        "<tag attr=\"v\">&amp; 'quoted'</tag>",
        "  spaces around  ",
        "tab\tand\nnew line\r\nand CR",
        "_x0041_ must stay as written",
        "\u00c9tage \u00e0 \u4e2d\u6587 \u0639\u0631\u0628\u064a \U0001F3D7\U0001F600",
    ]

    def test_names_and_references_read_back_exactly(self):
        for text in self.TEXTS:
            with self.subTest(text=text):
                names = [text + " " + kind for kind in ("project", "material", "section", "node", "member")]
                book = self.open("--translator-hex", s.to_hex(text),
                                 "--names-hex", ",".join(s.to_hex(n) for n in names))
                self.assertEqual(properties(book, "Model")["Source application"], text)
                self.assertEqual(properties(book, "Project")["Name"], names[0])
                _, materials = table(book, "StructuralMaterial")
                self.assertEqual(materials[0]["name"], names[1])
                _, sections = table(book, "StructuralCrossSection")
                self.assertEqual((sections[0]["name"], sections[0]["material"]), (names[2], names[1]))
                _, nodes = table(book, "StructuralPointConnection")
                self.assertEqual(nodes[0]["name"], names[3])
                _, members = table(book, "StructuralCurveMember")
                self.assertEqual(members[0]["name"], names[4])
                self.assertEqual(members[0]["cross section"], names[2])
                self.assertEqual(members[0]["nodes"], names[3] + "; N10")


class GeneratedFrame(WorkbookCase):
    def test_counts_follow_the_grid(self):
        book = self.open("--generate", "4,3,2")
        _, nodes = table(book, "StructuralPointConnection")
        _, members = table(book, "StructuralCurveMember")
        self.assertEqual(len(nodes), 5 * 4 * 3)
        columns = 4 * 3 * 4
        beams = 4 * (3 * 3 + 2 * 4)
        self.assertEqual(len(members), columns + beams)


if __name__ == "__main__":
    s.main(__doc__)
