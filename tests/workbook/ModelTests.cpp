// The structural model: the sample and generated frames, validation, and the text form kept in
// the host's project file.
#include "SafWorkbook/SafWorkbook.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

using namespace SafWorkbook;

namespace {

// Checks the structural model from three sides: the frames that SampleModel and GenerateModel
// build, the objections of ValidateModel, and the text that SerializeModel writes and ParseModel
// reads. Names link the objects, so the helpers look nodes up by name. The rejection tests start
// from good input and damage it in one place, with ReplaceOnce making the edit and LineOf giving
// the line an error must name. An edited text usually fails at the checksum, so Reseal has to come
// after the edit when a later check is the target.
const PointConnection& NodeNamed(const StructuralModel& model, const std::string& name) {
    for (const auto& node : model.nodes)
        if (node.name == name)
            return node;
    throw std::runtime_error("no node " + name);
}

// Straight distance between the first and the last node; nodes between them are ignored. The
// member needs at least one node, which ValidateModel has confirmed before the sample test gets
// here.
double MemberLength(const StructuralModel& model, const CurveMember& member) {
    const auto& a = NodeNamed(model, member.nodes.front());
    const auto& b = NodeNamed(model, member.nodes.back());
    return std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
}

// A model that uses every field, with text that the line format must escape.
StructuralModel RichModel() {
    // Starts from the valid sample, because ParseModel also checks references: the edits below may
    // not leave a name that points nowhere.
    StructuralModel model = SampleModel();
    model.nationalCode = "EC-Standard-EN\\DE";
    // Ends in a backslash followed by the letter t, which must not come back as a tab, next to
    // real line breaks, a carriage return and a tab.
    model.project.description = "line one\nline two\r\nwith\ttab and back\\slash \\t";
    model.project.created = "2024-05-01";
    model.project.id = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    Material& m = model.materials[1];
    m.subtype = "Hot rolled";
    // An absent value has to stay absent and may not come back as 0.
    m.unitMassKgPerM3.reset();
    m.id = "material-id";
    CrossSection& s = model.crossSections[0];
    // From the smallest positive double, 5e-324, to the largest, along with 0.1, which has no
    // exact binary form. Too few digits in the text would break the equality after reading.
    s.parametersMm = {0.1, 1e-300, 5e-324, 1.7976931348623157e308, -2.5};
    s.descriptionId = "D\u00e9 \u6a21\u578b \U0001F600";
    PointConnection& n = model.nodes[3];
    // The sum is 0.30000000000000004, not 0.3, so it needs 17 significant digits to survive.
    n.x = 0.1 + 0.2;
    n.y = -1e-9;
    n.id = "node-id";
    CurveMember& member = model.members[0];
    // N1 appears twice, which is valid because the two are not next to each other; validation
    // refuses a node that directly follows itself.
    member.nodes = {"N1", "N2", "N3", "N1"};
    member.layer = "\u00c9tage 1";
    member.lcs = LcsDefinition::YByVector;
    member.systemLine = SystemLine::BottomRight;
    member.behaviour = AnalysisBehaviour::CompressionOnly;
    member.lcsRotationDeg = 12.5;
    member.eyBeginMm = -50;
    member.ezEndMm = 1.25;
    // The tab separates fields in the text form, so unescaped it would split this id in two.
    member.id = "member\tid";
    return model;
}

// Rewrites the end line so that an edited text passes the checksum and reaches the later checks.
std::string Reseal(std::string text) {
    // Searches from the back, as the end line is the last one. The text must have such a line, and
    // the body keeps the line break in front of it.
    const std::size_t end = text.rfind("end\t");
    std::string body = text.substr(0, end);
    std::size_t records = 0;
    for (char c : body)
        records += c == '\n';
    // For the sample, the body has 107 line breaks; without the header that leaves 106 records,
    // the number the "lost line" case expects.
    --records; // the header line is not a record
    // Eight hexadecimal digits, zero-padded and in upper case, plus the terminating null.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(Crc32(body)));
    return body + "end\t" + std::to_string(records) + "\t" + crc + "\n";
}

// Changes the first occurrence. It throws if there is none, as a case would otherwise run on
// undamaged text after a change of format or sample.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("fixture text lacks '" + from + "'");
    return text.replace(at, from.size(), to);
}

// Lines count from 1: the result is one more than the number of line breaks before the first
// match.
std::size_t LineOf(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    if (at == std::string::npos)
        throw std::runtime_error("fixture text lacks '" + needle + "'");
    return 1 + static_cast<std::size_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

} // namespace

TEST(SampleModel, IsAThreeStoreyFrameOfTwoByTwoBays) {
    const StructuralModel model = SampleModel();
    std::string error;
    // Checked first and fatally, since the rest of the test follows node names and indexes into
    // the lists.
    ASSERT_TRUE(ValidateModel(model, error)) << error;
    // Two by two bays have 3 x 3 = 9 grid points, and three storeys have 4 levels: 9 x 4 = 36.
    EXPECT_EQ(model.nodes.size(), 36u);
    ASSERT_EQ(model.materials.size(), 2u);
    EXPECT_EQ(model.materials[0].quality, "C30/37");
    EXPECT_EQ(model.materials[0].type, MaterialType::Concrete);
    EXPECT_EQ(model.materials[1].quality, "S355");
    EXPECT_EQ(model.materials[1].type, MaterialType::Steel);

    std::map<std::string, int> bySection;
    int columns = 0, beams = 0;
    for (const CurveMember& member : model.members) {
        ++bySection[member.crossSection];
        const auto& a = NodeNamed(model, member.nodes[0]);
        const auto& b = NodeNamed(model, member.nodes[1]);
        if (member.type == CurveMemberType::Column) {
            ++columns;
            EXPECT_EQ(member.crossSection, "R400x400");
            // Exact comparison works because multiples of 3.5 have exact binary forms. The sign
            // matters too: a column runs from its lower node to its upper one.
            EXPECT_TRUE(a.x == b.x && a.y == b.y && b.z - a.z == 3.5) << member.name;
        } else {
            ++beams;
            EXPECT_EQ(a.z, b.z) << member.name;
            // The section tells the direction of the beam: HEB300 spans the 6 m bays and IPE300
            // the 5 m ones.
            EXPECT_DOUBLE_EQ(MemberLength(model, member), member.crossSection == "HEB300" ? 6.0 : 5.0)
                << member.name;
        }
    }
    // One column per grid point and storey: 9 x 3 = 27. A floor has 2 x 3 beams in either
    // direction, 12 in all, so three floors have 36.
    EXPECT_EQ(columns, 27);
    EXPECT_EQ(beams, 36);
    EXPECT_EQ(bySection, (std::map<std::string, int>{{"R400x400", 27}, {"HEB300", 18}, {"IPE300", 18}}));
    for (const CrossSection& section : model.crossSections) {
        if (section.type == CrossSectionType::Manufactured) {
            EXPECT_EQ(section.profile, section.name);
        }
    }
}

TEST(GenerateModel, CountsFollowTheGrid) {
    struct Case {
        int storeys, baysX, baysY;
    };
    for (const Case c : {Case{1, 1, 1}, Case{3, 2, 2}, Case{2, 5, 1}, Case{10, 6, 4}}) {
        const StructuralModel model = GenerateModel(c.storeys, c.baysX, c.baysY);
        // For two storeys of 5 by 1 bays the grid has 6 x 2 = 12 points and a floor has 5 x 2 + 1
        // x 6 = 16 beams. That gives 12 x 3 = 36 nodes and (12 + 16) x 2 = 56 members.
        const std::size_t grid = static_cast<std::size_t>((c.baysX + 1) * (c.baysY + 1));
        const std::size_t beamsPerFloor =
            static_cast<std::size_t>(c.baysX * (c.baysY + 1) + c.baysY * (c.baysX + 1));
        SCOPED_TRACE(std::to_string(c.storeys) + "x" + std::to_string(c.baysX) + "x" +
                     std::to_string(c.baysY));
        // There is one level more than there are storeys, because the base has nodes too; it has
        // no beams, so members multiply by the storeys alone.
        EXPECT_EQ(model.nodes.size(), grid * static_cast<std::size_t>(c.storeys + 1));
        EXPECT_EQ(model.members.size(), (grid + beamsPerFloor) * static_cast<std::size_t>(c.storeys));
        std::string error;
        EXPECT_TRUE(ValidateModel(model, error)) << error;
    }
    EXPECT_THROW(GenerateModel(0, 1, 1), std::invalid_argument);
    EXPECT_THROW(GenerateModel(1, -1, 1), std::invalid_argument);
    // Positive numbers, but over a billion nodes: the size has to be refused before the model is
    // built.
    EXPECT_THROW(GenerateModel(1000, 1000, 1000), std::invalid_argument);
}

TEST(ValidateModel, NamesTheObjectAtFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(StructuralModel&)> damage;
        // A part of the expected error, so the shorter entries leave open which object is named.
        const char* message;
    };
    // An object without a usable name is reported by its position counted from 1, so materials[1]
    // is "material #2". The others are reported by name.
    const Case cases[] = {
        {"nameless material", [](StructuralModel& m) { m.materials[1].name.clear(); },
         "material #2: name is empty"},
        {"twin material", [](StructuralModel& m) { m.materials[1].name = "C30/37"; },
         "material 'C30/37': name is used twice"},
        {"no quality", [](StructuralModel& m) { m.materials[0].quality.clear(); },
         "material 'C30/37': quality is empty"},
        {"NaN modulus", [&](StructuralModel& m) { m.materials[0].eModulusMPa = nan; }, "not a finite number"},
        {"unknown material", [](StructuralModel& m) { m.crossSections[2].material = "S235"; },
         "cross-section 'IPE300': material 'S235' does not exist"},
        {"parametric without shape", [](StructuralModel& m) { m.crossSections[0].shape.clear(); },
         "cross-section 'R400x400': a parametric section needs shape and parameters"},
        {"manufactured without profile", [](StructuralModel& m) { m.crossSections[1].profile.clear(); },
         "cross-section 'HEB300': a manufactured section needs profile and form code"},
        {"twin node", [](StructuralModel& m) { m.nodes[5].name = "N1"; }, "node 'N1': name is used twice"},
        {"infinite coordinate", [](StructuralModel& m) { m.nodes[2].z = INFINITY; },
         "node 'N3': a coordinate is not a finite number"},
        {"unknown section", [](StructuralModel& m) { m.members[0].crossSection = "HEB999"; },
         "member 'C1': cross-section 'HEB999' does not exist"},
        {"unknown node", [](StructuralModel& m) { m.members[0].nodes[1] = "N99"; },
         "member 'C1': node 'N99' does not exist"},
        {"one node", [](StructuralModel& m) { m.members[0].nodes.pop_back(); },
         "member 'C1': needs at least two nodes"},
        {"repeated node", [](StructuralModel& m) { m.members[0].nodes[1] = m.members[0].nodes[0]; },
         "follows itself"},
        {"zero LCS vector", [](StructuralModel& m) { m.members[0].lcsX = 0; },
         "member 'C1': the LCS vector is zero"},
        {"bad UTF-8", [](StructuralModel& m) { m.nodes[0].name = "N\xC3"; },
         "node #1: text is not valid UTF-8"},
        {"surrogate in UTF-8", [](StructuralModel& m) { m.project.name = "\xED\xA0\x80"; },
         "not valid UTF-8"},
        {"overlong UTF-8", [](StructuralModel& m) { m.members[0].layer = "\xC0\xAF"; }, "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        // A fresh sample for each case, so that the first fault found is the one just made.
        StructuralModel model = SampleModel();
        c.damage(model);
        std::string error;
        EXPECT_FALSE(ValidateModel(model, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ModelText, RoundTripsEveryField) {
    // The default-constructed model belongs here too: one without nodes, members or even a project
    // name is valid and can be saved.
    for (const StructuralModel& model : {SampleModel(), RichModel(), StructuralModel{}}) {
        const std::string text = SerializeModel(model);
        StructuralModel back;
        std::string error;
        ASSERT_TRUE(ParseModel(text, back, error)) << error;
        EXPECT_TRUE(back == model);
        // Writing the model read back must give the same characters, so saving an unchanged model
        // again does not alter its text.
        EXPECT_EQ(SerializeModel(back), text);
    }
}

TEST(ModelText, KeepsOneRecordPerLineAndReadsCrLf) {
    // The rich model has line breaks inside its description, which would add lines if they were
    // written raw.
    const StructuralModel model = RichModel();
    const std::string text = SerializeModel(model);
    EXPECT_TRUE(text.starts_with("SafWorkbookModel\t1\n"));
    // The four lines besides the listed objects are the header, the national code, the project and
    // the end line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              static_cast<long>(4 + model.materials.size() + model.crossSections.size() + model.nodes.size() +
                                model.members.size()));
    // The description contains a carriage return, so this shows that it is written as an escape. A
    // raw one can then be taken for part of a line ending.
    EXPECT_EQ(text.find('\r'), std::string::npos);

    std::string crlf;
    // Turns the line endings into CR LF but leaves the end line's checksum as it was, so reading
    // has to accept the checksum made for plain LF text.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    StructuralModel back;
    std::string error;
    ASSERT_TRUE(ParseModel(crlf, back, error)) << error;
    EXPECT_TRUE(back == model);
}

TEST(ModelText, RejectsDamageNamingTheLine) {
    // The line numbers below are taken from the undamaged text. They hold for edits within a line;
    // cases that drop or add lines adjust them.
    const std::string good = SerializeModel(SampleModel());
    const std::size_t endLine = LineOf(good, "end\t");
    const std::size_t materialLine = LineOf(good, "material\tS355");
    const std::size_t memberLine = LineOf(good, "member\tC1\t");
    const std::size_t nodeLine = LineOf(good, "node\tN2\t");
    struct Case {
        const char* what;
        std::string text;
        std::size_t line;
        const char* message;
    };
    // Texts without Reseal test the outer checks: header, end line, record count and checksum. In
    // "lost line" the end line has moved up by one, and the wrong count is reported rather than
    // the checksum that no longer fits either. Resealed texts pass those checks and fail on their
    // content. The second project is put in front of S355 and so takes over that line's number.
    const Case cases[] = {
        {"empty", "", 1, "empty"},
        {"other text", "hello\n", 1, "not a structural model text"},
        {"newer version", ReplaceOnce(good, "SafWorkbookModel\t1", "SafWorkbookModel\t2"), 1, "version '2'"},
        {"truncated", good.substr(0, good.find("member\tB7\t")), LineOf(good, "member\tB7\t"), "truncated"},
        {"changed name", ReplaceOnce(good, "node\tN2\t", "node\tN2x\t"), endLine, "checksum mismatch"},
        {"lost line",
         ReplaceOnce(good,
                     good.substr(good.find("node\tN2\t"),
                                 good.find('\n', good.find("node\tN2\t")) - good.find("node\tN2\t") + 1),
                     ""),
         endLine - 1, "counts 106 records but 105 were read"},
        {"text after end", good + "node\tN99\t0\t0\t0\t\n", endLine + 1, "text after the end line"},
        {"bad number", Reseal(ReplaceOnce(good, "node\tN2\t6\t", "node\tN2\t6,5\t")), nodeLine,
         "field 'x' is not a finite number: '6,5'"},
        {"infinite number", Reseal(ReplaceOnce(good, "node\tN2\t6\t", "node\tN2\tinf\t")), nodeLine,
         "not a finite number"},
        {"unknown type", Reseal(ReplaceOnce(good, "S355\tSteel", "S355\tGlass")), materialLine,
         "field 'type' has the unknown value 'Glass'"},
        {"missing field", Reseal(ReplaceOnce(good, "node\tN2\t6\t0\t0\t", "node\tN2\t6\t0\t")), nodeLine,
         "has 4 fields, expected 5"},
        {"bad escape", Reseal(ReplaceOnce(good, "node\tN2\t", "node\tN\\q2\t")), nodeLine, "unknown escape"},
        {"unknown record", Reseal(ReplaceOnce(good, "node\tN2\t", "knot\tN2\t")), nodeLine,
         "unknown record 'knot'"},
        {"national code not UTF-8",
         Reseal(ReplaceOnce(good, "nationalCode\tEC-Standard-EN", "nationalCode\tEC\xFF")), 2,
         "national code: text is not valid UTF-8"},
        {"dangling node", Reseal(ReplaceOnce(good, "\tN1\tN10\n", "\tN1\tN99\n")), memberLine,
         "member 'C1': node 'N99' does not exist"},
        {"second project",
         Reseal(ReplaceOnce(good, "material\tS355", "project\t\t\t\t\t\t\t\t\nmaterial\tS355")), materialLine,
         "second project record (first on line 3)"},
    };
    for (const Case& c : cases) {
        // Filled with a frame unlike the sample, so that both a cleared and a half-read result
        // would differ from `before`.
        StructuralModel model = GenerateModel(1, 1, 1);
        const StructuralModel before = model;
        std::string error;
        EXPECT_FALSE(ParseModel(c.text, model, error)) << c.what;
        EXPECT_TRUE(error.starts_with("line " + std::to_string(c.line) + ": ")) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(model == before) << c.what << ": a failed read changed the model";
    }
}
