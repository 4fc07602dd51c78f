// The workbook writer, read back with the stand-in's own zip, XML and sheet reader.
#include "SafWorkbook/SafWorkbook.hpp"

#include "WorkbookReader.hpp"
#include "ZipReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace SafWorkbook;
namespace fs = std::filesystem;

namespace {

// Uses EXPECT because ASSERT cannot return from a function that gives a value. After a failure the
// caller goes on with whatever `bytes` holds. PackageHoldsEveryPartDeflated repeats the default
// translator name when it writes a file, and the two must agree.
std::string Build(const StructuralModel& model, const std::string& translator = "SAF Translator") {
    std::string bytes, error;
    EXPECT_TRUE(BuildSafWorkbook(model, translator, bytes, error)) << error;
    return bytes;
}

// Callers pass the temporary that Build returns, so the workbook must own its text and not point
// into `bytes`.
TriqEngineer::Workbook ReadBack(const std::string& bytes) {
    TriqEngineer::Workbook workbook;
    std::string error;
    EXPECT_TRUE(TriqEngineer::ReadWorkbook(bytes, workbook, error)) << error;
    return workbook;
}

// The reference points into `workbook`, which must outlive it; callers therefore keep the result
// of ReadBack in a variable first. An absent sheet throws, since a reference cannot be null, and
// GoogleTest reports that as a failure of the running test.
const TriqEngineer::Sheet& SheetOf(const TriqEngineer::Workbook& workbook, const std::string& name) {
    const TriqEngineer::Sheet* sheet = workbook.Find(name);
    if (!sheet)
        throw std::runtime_error("no sheet " + name);
    return *sheet;
}

// Row (zero-based) of the object named `name` in a table sheet.
std::size_t RowNamed(const TriqEngineer::Sheet& sheet, const std::string& name) {
    // Starts at 1 because row 0 holds the headers. With duplicate names the first row wins.
    for (std::size_t row = 1; row < sheet.rows.size(); ++row)
        if (sheet.At(row, 0).text == name)
            return row;
    throw std::runtime_error("no row " + name + " in " + sheet.name);
}

// Column (zero-based) of the header `header` in row 1 of a table sheet.
std::size_t ColumnNamed(const TriqEngineer::Sheet& sheet, const std::string& header) {
    // The emptiness test comes first because rows[0] does not exist in a sheet without rows.
    // Headers are compared exactly, not with the tolerant SameHeader, so the tests pin the
    // spelling and the unit that the writer puts out.
    for (std::size_t column = 0; !sheet.rows.empty() && column < sheet.rows[0].size(); ++column)
        if (sheet.At(0, column).text == header)
            return column;
    throw std::runtime_error("no column " + header + " in " + sheet.name);
}

// The value of the property `name` of a sheet laid out vertically.
const TriqEngineer::Cell& PropertyNamed(const TriqEngineer::Sheet& sheet, const std::string& name) {
    // Starts at row 0: a vertical sheet has no header row, names stand in column 0 and values in
    // column 1.
    for (std::size_t row = 0; row < sheet.rows.size(); ++row)
        if (sheet.At(row, 0).text == name)
            return sheet.At(row, 1);
    throw std::runtime_error("no row " + name + " in " + sheet.name);
}

// Binary mode keeps the bytes unchanged on systems that translate line ends. A file that cannot be
// opened gives an empty string, so callers notice it by the comparison that follows.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
public:
    TempFolder() {
        // The random number keeps test runs that share the temp folder apart.
        std::random_device random;
        path_ = fs::temp_directory_path() / ("safworkbook-test-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor; a folder that cannot be removed is left behind without failing the test.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    // Lists one level only. The names are sorted because a directory iterator gives them in no
    // fixed order.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

} // namespace

std::uint32_t Little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, so 50 4B 05 06 becomes 0x06054b50. The cast to unsigned
    // char stops bytes from 0x80 up from being sign-extended, and at() throws if the field reaches
    // past the end.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}
std::uint16_t Little16(const std::string& bytes, std::size_t at) {
    // The shift binds tighter than the |, so the second byte moves up by 8 bits before the two are
    // joined: 2E 00 gives 46.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// An entry as the central directory records it, and the same fields of its local header.
struct RawEntry {
    std::string name;
    // RawEntries fills these members by position, so their order and that of its initializer must
    // stay the same.
    std::uint16_t method, localMethod;
    std::uint32_t crc, compressedSize, size;
    std::uint32_t localCrc, localCompressedSize, localSize;
};

// Reads the fields straight from the bytes rather than through ZipReader, so the values in both
// headers can be compared even where that reader would look at just one of them.
std::vector<RawEntry> RawEntries(const std::string& bytes) {
    // The end record takes 22 bytes when it carries no comment, so it starts exactly that far from
    // the end; the signature check on the next line confirms it.
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(Little32(bytes, end), 0x06054b50u) << "no end record where a comment-less archive has it";
    std::vector<RawEntry> entries;
    // The end record keeps the offset of the directory at byte 16 and the number of entries at
    // byte 10.
    std::size_t at = Little32(bytes, end + 16);
    for (std::uint16_t i = 0; i < Little16(bytes, end + 10); ++i) {
        EXPECT_EQ(Little32(bytes, at), 0x02014b50u);
        const std::uint16_t nameSize = Little16(bytes, at + 28);
        // Byte 42 of a directory record holds the offset of the local header, which repeats the
        // method at 8, the CRC-32 at 14 and the two sizes at 18 and 22.
        const std::size_t local = Little32(bytes, at + 42);
        EXPECT_EQ(Little32(bytes, local), 0x04034b50u);
        entries.push_back({bytes.substr(at + 46, nameSize), Little16(bytes, at + 10),
                           Little16(bytes, local + 8), Little32(bytes, at + 16), Little32(bytes, at + 20),
                           Little32(bytes, at + 24), Little32(bytes, local + 14), Little32(bytes, local + 18),
                           Little32(bytes, local + 22)});
        // A record is 46 fixed bytes, then the name, the extra field and the comment, whose
        // lengths stand at 28, 30 and 32. For "xl/styles.xml" with neither extra field nor comment
        // the step is 46 + 13 = 59.
        at += 46 + nameSize + Little16(bytes, at + 30) + Little16(bytes, at + 32);
    }
    return entries;
}

TEST(SafWorkbookWriter, PackageHoldsEveryPartDeflated) {
    // The 100x frame: sheets of several megabytes, written in many pieces.
    const StructuralModel model = GenerateModel(12, 13, 14);
    const std::string bytes = Build(model);
    TriqEngineer::ZipReader zip;
    std::string error;
    ASSERT_TRUE(zip.Open(bytes, error)) << error;
    const std::vector<std::string> parts = {"[Content_Types].xml",
                                            "_rels/.rels",
                                            "xl/workbook.xml",
                                            "xl/_rels/workbook.xml.rels",
                                            "xl/styles.xml",
                                            "xl/worksheets/sheet1.xml",
                                            "xl/worksheets/sheet2.xml",
                                            "xl/worksheets/sheet3.xml",
                                            "xl/worksheets/sheet4.xml",
                                            "xl/worksheets/sheet5.xml",
                                            "xl/worksheets/sheet6.xml",
                                            "xl/sharedStrings.xml"};
    const std::vector<RawEntry> entries = RawEntries(bytes);
    // Must stop on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(entries.size(), parts.size());
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const RawEntry& entry = entries[i];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name, parts[i]) << "parts in this order";
        // Method 8 is deflate; 0 would mean stored.
        EXPECT_EQ(entry.method, 8);
        EXPECT_EQ(entry.localMethod, 8);
        // Readers that walk the local headers see what the directory says.
        EXPECT_EQ(entry.localCrc, entry.crc);
        // A writer that streams may leave the local sizes at zero and put them after the data.
        // These checks require the real values in the local header.
        EXPECT_EQ(entry.localCompressedSize, entry.compressedSize);
        EXPECT_EQ(entry.localSize, entry.size);
        std::string data;
        EXPECT_TRUE(zip.Read(entry.name, data, error)) << error; // inflates and checks the CRC-32
        EXPECT_EQ(data.size(), entry.size);
        stored += entry.size;
    }
    // `stored` adds up the uncompressed sizes, so the whole archive, headers included, must be
    // smaller than a quarter of its contents.
    EXPECT_LT(bytes.size() * 4, stored) << "the sheets compress well";
    std::string styles;
    ASSERT_TRUE(zip.Read("xl/styles.xml", styles, error));
    EXPECT_NE(styles.find("<fill><patternFill patternType=\"none\"/></fill>"), std::string::npos);
    EXPECT_EQ(styles.find("<fill/>"), std::string::npos);
    // Rules out anything that changes from run to run, such as the time of writing in the zip
    // headers.
    EXPECT_EQ(Build(model), bytes) << "the same model must give the same bytes";

    // The file the host's save writes, straight from the rows, holds the same bytes.
    TempFolder folder;
    ASSERT_TRUE(WriteSafWorkbook(model, "SAF Translator", folder.Path() / "big.xlsx", error)) << error;
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(ReadFile(folder.Path() / "big.xlsx") == bytes);
}

TEST(SafWorkbookWriter, ModelSheetNamesTheTranslatorAsItsSource) {
    // Which names SAF defines is checked with an outside reader (check_openpyxl.py); here, where the
    // translator goes and that it is written as it was given.
    const auto workbook = ReadBack(Build(SampleModel(), "Structural \u00e9 translator"));
    std::vector<std::string> names;
    for (const auto& sheet : workbook.sheets)
        names.push_back(sheet.name);
    // Compares the whole list, so an additional sheet or another order fails as well as an absent
    // one.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Model", "Project", "StructuralMaterial", "StructuralCrossSection",
                                        "StructuralPointConnection", "StructuralCurveMember"}));
    const auto& model = SheetOf(workbook, "Model");
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < model.rows.size(); ++row)
        rows.push_back(model.At(row, 0).text);
    // The order of the rows is checked here once; the checks below find their rows by name.
    EXPECT_EQ(rows, (std::vector<std::string>{"SAF Version", "Global coordinate system",
                                              "LCS of cross-section", "System of units", "National code",
                                              "Source type", "Source application"}));
    EXPECT_EQ(PropertyNamed(model, "SAF Version").text, "2.2.0");
    EXPECT_EQ(PropertyNamed(model, "SAF Version").kind, TriqEngineer::Cell::Kind::Text)
        << "a version is text, not the number 2.2";
    EXPECT_EQ(PropertyNamed(model, "Source type").text, "Software");
    EXPECT_EQ(PropertyNamed(model, "Source application").text, "Structural \u00e9 translator");
}

TEST(SafWorkbookWriter, CellsCarryNumbersTextAndBlanks) {
    StructuralModel model = SampleModel();
    // The section keeps its name R400x400 while its shape changes, so RowNamed still finds it
    // under that name. One parameter instead of several is the case that must give a number cell.
    model.crossSections[0].shape = "Circle";
    model.crossSections[0].parametersMm = {350};
    model.members[0].nodes = {"N1", "N10", "N11"}; // up 3.5 m, then along 6 m
    model.members[0].layer = "Columns";
    const auto workbook = ReadBack(Build(model));
    using Kind = TriqEngineer::Cell::Kind;

    const auto& sections = SheetOf(workbook, "StructuralCrossSection");
    const std::size_t parameters = ColumnNamed(sections, "Parameters [mm]");
    const std::size_t profile = ColumnNamed(sections, "Profile");
    const std::size_t circle = RowNamed(sections, "R400x400");
    EXPECT_EQ(sections.At(circle, parameters).kind, Kind::Number) << "a single parameter is a number";
    EXPECT_EQ(sections.At(circle, parameters).number, 350);
    EXPECT_EQ(sections.At(circle, profile).kind, Kind::Empty) << "no profile: blank";
    const std::size_t heb = RowNamed(sections, "HEB300");
    EXPECT_EQ(sections.At(heb, profile).text, "HEB300");
    EXPECT_EQ(sections.At(heb, ColumnNamed(sections, "Form code")).kind, Kind::Number);
    // Compared without tolerance: the number has to be written with enough digits to read back as
    // the same double.
    EXPECT_EQ(sections.At(heb, ColumnNamed(sections, "A [m2]")).number, 1.491e-2);

    const auto& members = SheetOf(workbook, "StructuralCurveMember");
    const std::size_t layer = ColumnNamed(members, "Layer");
    const std::size_t c1 = RowNamed(members, "C1");
    EXPECT_EQ(members.At(c1, ColumnNamed(members, "Nodes")).text, "N1; N10; N11");
    // There is one segment between each two neighbouring nodes, so three nodes give two.
    EXPECT_EQ(members.At(c1, ColumnNamed(members, "Segments")).text, "Line; Line");
    const TriqEngineer::Cell& length = members.At(c1, ColumnNamed(members, "Length [m]"));
    EXPECT_EQ(length.kind, Kind::Number);
    // The length is computed from the nodes, 3.5 m + 6 m = 9.5 m, hence a comparison that allows
    // for rounding in the last places.
    EXPECT_DOUBLE_EQ(length.number, 9.5);
    EXPECT_EQ(members.At(c1, ColumnNamed(members, "Arbitrary definition")).kind, Kind::Empty);
    EXPECT_EQ(members.At(c1, layer).text, "Columns");
    const std::size_t b1 = RowNamed(members, "B1");
    EXPECT_EQ(members.At(b1, layer).kind, Kind::Empty) << "no layer: blank, not an empty string";
    // The model holds analysis eccentricities only: the structural ones stay blank.
    model.members[0].eyBeginMm = 25;
    // Only two of the four values are set; the other two stay 0 and must still be written as
    // numbers.
    model.members[0].ezEndMm = -40;
    const auto eccentric = ReadBack(Build(model));
    const auto& eccentricMembers = SheetOf(eccentric, "StructuralCurveMember");
    // The kind is what tells the rows apart: an empty cell and a written zero both have the number
    // 0.
    const struct {
        const char* header;
        Kind kind;
        double value;
    } eccentricities[] = {
        {"Structural Y Eccentricity of Beg Node [mm]", Kind::Empty, 0},
        {"Structural Z Eccentricity of End Node [mm]", Kind::Empty, 0},
        {"Analysis Y Eccentricity of Beg Node [mm]", Kind::Number, 25},
        {"Analysis Z Eccentricity of Beg Node [mm]", Kind::Number, 0},
        {"Analysis Y Eccentricity of End Node [mm]", Kind::Number, 0},
        {"Analysis Z Eccentricity of End Node [mm]", Kind::Number, -40},
    };
    for (const auto& e : eccentricities) {
        // Row `c1` comes from the first workbook and still fits, because only eccentricities
        // changed between the two builds. The columns are looked up anew.
        const TriqEngineer::Cell& cell = eccentricMembers.At(c1, ColumnNamed(eccentricMembers, e.header));
        EXPECT_EQ(cell.kind, e.kind) << e.header;
        EXPECT_EQ(cell.number, e.value) << e.header;
    }

    const auto& nodes = SheetOf(workbook, "StructuralPointConnection");
    // N10 stands 3.5 m above N1, so a level has 9 nodes and 36 nodes make 4 levels. The last node
    // is therefore on the top level, at 3 * 3.5 = 10.5 m.
    const std::size_t top = RowNamed(nodes, "N36");
    EXPECT_EQ(nodes.At(top, 1).kind, Kind::Number);
    EXPECT_EQ(nodes.At(top, 1).number, 12);
    EXPECT_EQ(nodes.At(top, 2).number, 10);
    EXPECT_EQ(nodes.At(top, 3).number, 10.5);

    StructuralModel bare = GenerateModel(1, 1, 1);
    const auto bareWorkbook = ReadBack(Build(bare));
    // SheetOf throws when a sheet is absent, so this also shows that the Project sheet is written
    // even when it has nothing to hold.
    EXPECT_TRUE(SheetOf(bareWorkbook, "Project").rows.empty()) << "no project data: no rows";
}

TEST(SafWorkbookWriter, HostileTextSurvivesExactly) {
    // Covers markup characters, outer blanks that a reader may trim, control characters XML 1.0
    // cannot hold, and text that looks like the workbook format's own _xHHHH_ escape. If "_x0041_"
    // were written as it stands, a reader would turn it into "A".
    const std::string texts[] = {
        "a<b>&c\"d'e",
        "]]> <!-- --> <?pi?> &amp;",
        "  leading and trailing  ",
        " ",
        "tab\there",
        "line\nbreak",
        "cr\rlf\r\n",
        "bell\x07 esc\x1b nul-less \x01",
        "_x0041_ stays literal, _x00ZZ_ too",
        "\u00e9\u00e8 \u4e2d\u6587 \u0627\u0644\u0639\u0631\u0628\u064a\u0629 \U0001F3D7\U0001F600",
        "non-character \uFFFE\uFFFF end",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        // Each text starts from a fresh model, since the renames below look for the names "C30/37"
        // and "N1", which are gone after one round.
        StructuralModel model = SampleModel();
        model.project.name = text;
        model.materials[0].name = text;
        // References have to follow the renamed material, and below the renamed node, because the
        // writer refuses a model that names something that does not exist.
        for (auto& section : model.crossSections)
            if (section.material == "C30/37")
                section.material = text;
        model.nodes[0].name = text;
        for (auto& member : model.members)
            for (auto& node : member.nodes)
                if (node == "N1")
                    node = text;
        const std::string bytes = Build(model, text);

        TriqEngineer::ZipReader zip;
        std::string error, strings;
        ASSERT_TRUE(zip.Open(bytes, error));
        ASSERT_TRUE(zip.Read("xl/sharedStrings.xml", strings, error));
        // A raw carriage return counts as an error as well: XML readers turn it into a line feed,
        // so "cr\rlf\r\n" could not come back unchanged. Tab and line feed may stand as they are.
        for (char c : strings)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                << "raw control character " << int(c) << " in the shared strings";

        const auto workbook = ReadBack(bytes);
        EXPECT_EQ(PropertyNamed(SheetOf(workbook, "Model"), "Source application").text, text);
        EXPECT_EQ(SheetOf(workbook, "Project").At(0, 1).text, text);
        const auto& materials = SheetOf(workbook, "StructuralMaterial");
        EXPECT_EQ(materials.At(1, 0).text, text);
        const auto& sections = SheetOf(workbook, "StructuralCrossSection");
        EXPECT_EQ(sections.At(RowNamed(sections, "R400x400"), 1).text, text);
        EXPECT_EQ(SheetOf(workbook, "StructuralPointConnection").At(1, 0).text, text);
        const auto& members = SheetOf(workbook, "StructuralCurveMember");
        // C1 runs from N1 to N10, so the new name takes the first place and the separator stays
        // outside it.
        EXPECT_EQ(members.At(RowNamed(members, "C1"), ColumnNamed(members, "Nodes")).text, text + "; N10");
    }
}

TEST(SafWorkbookWriter, RefusesWhatAnImporterCouldNotRead) {
    StructuralModel broken = SampleModel();
    // The fourth member is C4, and the error has to name both it and the section it asks for.
    broken.members[3].crossSection = "HEB999";
    std::string bytes, error;
    EXPECT_FALSE(BuildSafWorkbook(broken, "t", bytes, error));
    EXPECT_NE(error.find("member 'C4': cross-section 'HEB999' does not exist"), std::string::npos) << error;
    // The model is intact here, so the refusal can only come from the translator. The byte 0xFF
    // occurs nowhere in valid UTF-8.
    EXPECT_FALSE(BuildSafWorkbook(SampleModel(), "bad \xFF name", bytes, error));
    EXPECT_NE(error.find("translator name is not valid UTF-8"), std::string::npos) << error;
}

TEST(SafWorkbookFile, ReplacesTheTargetOnlyWithACompleteWorkbook) {
    TempFolder folder;
    // Characters outside ASCII in the file name check that the path reaches the file system
    // unharmed.
    const fs::path target = folder.Path() / fs::path(u8"ACToTRIQEngineer \u00e9\u6a21.xlsx");
    std::string error;

    ASSERT_TRUE(WriteSafWorkbook(SampleModel(), "first", target, error)) << error;
    const std::string first = ReadFile(target);
    EXPECT_EQ(first, Build(SampleModel(), "first"));

    ASSERT_TRUE(WriteSafWorkbook(GenerateModel(1, 1, 1), "second", target, error)) << error;
    // Comparing the complete file would also show bytes of the first workbook left behind the
    // second.
    EXPECT_EQ(ReadFile(target), Build(GenerateModel(1, 1, 1), "second")) << "an existing file is replaced";

    StructuralModel broken = SampleModel();
    // The members still name nodes that are now gone, so the model is refused.
    broken.nodes.clear();
    EXPECT_FALSE(WriteSafWorkbook(broken, "third", target, error));
    EXPECT_EQ(ReadFile(target), Build(GenerateModel(1, 1, 1), "second"))
        << "a failed write keeps the old file";
    // Counts after two successful writes and a refused one, so a leftover from any of them would
    // show.
    EXPECT_EQ(folder.Entries().size(), 1u) << "no temporary file may stay behind";
}

TEST(SafWorkbookFile, FailsWithTheFileNamedAndLeavesNothing) {
    TempFolder folder;
    std::string error;
    // The parent folder does not exist and the writer must not create it; the listing at the end
    // of the test would show it.
    const fs::path missing = folder.Path() / "no such folder" / "model.xlsx";
    EXPECT_FALSE(WriteSafWorkbook(SampleModel(), "t", missing, error));
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;

    const fs::path directory = folder.Path() / "taken.xlsx";
    // A folder takes the target's name, so the workbook cannot be put in its place. The folder has
    // to survive the attempt.
    fs::create_directory(directory);
    EXPECT_FALSE(WriteSafWorkbook(SampleModel(), "t", directory, error));
    EXPECT_NE(error.find("taken.xlsx"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(directory));
    // The exact list covers both failures: neither a temporary file nor the folder from the first
    // case may be there.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"taken.xlsx"});
}
