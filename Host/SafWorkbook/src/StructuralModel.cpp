/*
 * Turns enum values into text, generates a regular multi-storey frame, converts numbers to and
 * from text, and checks a model for consistency. Parts refer to each other by name: sections name
 * a material, members name a section and their nodes. The check therefore collects the names of
 * each kind before the kinds that refer to them are examined. It stops at the first fault and
 * reports a message along with the kind and index of the object concerned.
 */
#include "SafWorkbook/StructuralModel.hpp"

#include "Internal.hpp"

#include "Triq/Utf.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace SafWorkbook {

// Returns a view of a string literal, so the result stays valid for the whole run. Without a
// default label, compilers can warn about a new enumerator that has no case; the final return
// serves values outside the named ones.
std::string_view ToString(MaterialType type) {
    switch (type) {
    case MaterialType::Concrete:
        return "Concrete";
    case MaterialType::Steel:
        return "Steel";
    case MaterialType::Timber:
        return "Timber";
    case MaterialType::Aluminium:
        return "Aluminium";
    case MaterialType::Masonry:
        return "Masonry";
    case MaterialType::Other:
        return "Other";
    }
    return "Other";
}

std::string_view ToString(CrossSectionType type) {
    switch (type) {
    case CrossSectionType::Parametric:
        return "Parametric";
    case CrossSectionType::Manufactured:
        return "Manufactured";
    case CrossSectionType::Compound:
        return "Compound";
    case CrossSectionType::General:
        return "General";
    }
    return "General";
}

std::string_view ToString(CurveMemberType type) {
    switch (type) {
    case CurveMemberType::Beam:
        return "Beam";
    case CurveMemberType::Column:
        return "Column";
    case CurveMemberType::Unknown:
        return "Unknown";
    }
    return "Unknown";
}

std::string_view ToString(LcsDefinition lcs) {
    switch (lcs) {
    case LcsDefinition::ZByVector:
        return "z by vector";
    case LcsDefinition::YByVector:
        return "y by vector";
    }
    return "z by vector";
}

std::string_view ToString(SystemLine line) {
    switch (line) {
    case SystemLine::Centre:
        return "Centre";
    case SystemLine::Top:
        return "Top";
    case SystemLine::Bottom:
        return "Bottom";
    case SystemLine::Left:
        return "Left";
    case SystemLine::Right:
        return "Right";
    case SystemLine::TopLeft:
        return "Top left";
    case SystemLine::TopRight:
        return "Top right";
    case SystemLine::BottomLeft:
        return "Bottom left";
    case SystemLine::BottomRight:
        return "Bottom right";
    }
    return "Centre";
}

std::string_view ToString(AnalysisBehaviour behaviour) {
    switch (behaviour) {
    case AnalysisBehaviour::Standard:
        return "Standard";
    case AnalysisBehaviour::AxialForceOnly:
        return "Axial force only";
    case AnalysisBehaviour::CompressionOnly:
        return "Compression only";
    case AnalysisBehaviour::TensionOnly:
        return "Tension only";
    }
    return "Standard";
}

namespace {

constexpr double kBayX = 6.0;
constexpr double kBayY = 5.0;
constexpr double kStoreyHeight = 3.5;
// Upper bound tested before the node storage is reserved. The exception text in GenerateModel
// spells the number out, so both must change together.
constexpr long long kMaxGeneratedNodes = 5'000'000;

std::vector<Material> FrameMaterials() {
    Material concrete;
    concrete.name = "C30/37";
    concrete.type = MaterialType::Concrete;
    concrete.quality = "C30/37";
    concrete.unitMassKgPerM3 = 2500;
    concrete.eModulusMPa = 33000;
    // Agrees with E / (2 * (1 + Poisson)): 33000 / 2.4 = 13750. The steel value below follows the
    // same relation, 210000 / 2.6 rounded to 80769.
    concrete.gModulusMPa = 13750;
    concrete.poissonCoefficient = 0.2;
    concrete.thermalExpansionPerK = 1e-5;

    Material steel;
    steel.name = "S355";
    steel.type = MaterialType::Steel;
    steel.quality = "S355";
    steel.unitMassKgPerM3 = 7850;
    steel.eModulusMPa = 210000;
    steel.gModulusMPa = 80769;
    steel.poissonCoefficient = 0.3;
    steel.thermalExpansionPerK = 1.2e-5;
    return {concrete, steel};
}

// GenerateModel picks sections by these names, so they must match the texts it passes to
// addMember. The material names must likewise match those in FrameMaterials.
std::vector<CrossSection> FrameSections() {
    CrossSection column;
    column.name = "R400x400";
    column.material = "C30/37";
    column.type = CrossSectionType::Parametric;
    column.shape = "Rectangle";
    column.parametersMm = {400, 400};
    column.areaM2 = 0.16;
    // Second moment of a square, side^4 / 12 = 0.0256 / 12, about 2.133e-3; equal sides make both
    // axes the same.
    column.iyM4 = 0.4 * 0.4 * 0.4 * 0.4 / 12;
    column.izM4 = column.iyM4;

    // Catalogue values of the European HEB300 and IPE300 profiles.
    CrossSection heb;
    heb.name = "HEB300";
    heb.material = "S355";
    heb.type = CrossSectionType::Manufactured;
    heb.profile = "HEB300";
    heb.formCode = "1";
    heb.areaM2 = 1.491e-2;
    heb.iyM4 = 2.517e-4;
    heb.izM4 = 8.563e-5;
    heb.itM4 = 1.85e-6;
    heb.iwM6 = 1.688e-6;
    heb.wplyM3 = 1.869e-3;
    heb.wplzM3 = 8.701e-4;

    CrossSection ipe;
    ipe.name = "IPE300";
    ipe.material = "S355";
    ipe.type = CrossSectionType::Manufactured;
    ipe.profile = "IPE300";
    ipe.formCode = "1";
    ipe.areaM2 = 5.381e-3;
    ipe.iyM4 = 8.356e-5;
    ipe.izM4 = 6.038e-6;
    ipe.itM4 = 2.01e-7;
    ipe.iwM6 = 1.259e-7;
    ipe.wplyM3 = 6.284e-4;
    ipe.wplzM3 = 1.252e-4;
    return {column, heb, ipe};
}

} // namespace

// Creates all grid nodes first, then the columns and beams storey by storey. Members are tied to
// nodes only through the name that nodeName computes from the grid position, so both passes must
// share that formula. Three storeys with 2 x 2 bays give 4 * 3 * 3 = 36 nodes, 27 columns and 36
// beams.
StructuralModel GenerateModel(int storeys, int baysX, int baysY) {
    if (storeys < 1 || baysX < 1 || baysY < 1)
        throw std::invalid_argument("GenerateModel: storeys and bays must be at least 1");
    // A grid has one more line of nodes than it has bays, and one more level than storeys. The
    // cast makes the multiplication 64-bit: 2000 * 2000 * 2000 would not fit a 32-bit int.
    const long long nodeCount =
        static_cast<long long>(storeys + 1) * (baysX + 1) * static_cast<long long>(baysY + 1);
    if (nodeCount > kMaxGeneratedNodes)
        throw std::invalid_argument("GenerateModel: more than 5000000 nodes requested");

    StructuralModel model;
    model.materials = FrameMaterials();
    model.crossSections = FrameSections();

    const int nx = baysX + 1;
    const int ny = baysY + 1;
    // Numbers run along X first, then Y, then level, starting at 1. With nx = ny = 3, level 1, iy
    // 2 and ix 0 give 9 + 6 + 0 + 1 = 16, hence "N16".
    auto nodeName = [&](int level, int iy, int ix) {
        return "N" + std::to_string(level * nx * ny + iy * nx + ix + 1);
    };
    model.nodes.reserve(static_cast<std::size_t>(nodeCount));
    for (int level = 0; level <= storeys; ++level)
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix < nx; ++ix)
                model.nodes.push_back(
                    {nodeName(level, iy, ix), ix * kBayX, iy * kBayY, level * kStoreyHeight, {}});

    int columnNumber = 0;
    int beamNumber = 0;
    // Appends one member running from the first node to the second. Columns and beams are counted
    // apart, and the counter is raised before use, so names start at C1 and B1 and cannot collide.
    auto addMember = [&](CurveMemberType type, std::string section, std::string from, std::string to) {
        CurveMember member;
        member.type = type;
        member.crossSection = std::move(section);
        member.nodes = {std::move(from), std::move(to)};
        if (type == CurveMemberType::Column) {
            member.name = "C" + std::to_string(++columnNumber);
            // The member axis is vertical, so the z axis of its LCS is laid along global X.
            member.lcsX = 1;
            member.lcsZ = 0;
        } else {
            member.name = "B" + std::to_string(++beamNumber);
        }
        model.members.push_back(std::move(member));
    };
    // Starts at 1 since each round adds the columns that end at this level and the beams lying on
    // it; level 0 gets no beams.
    for (int level = 1; level <= storeys; ++level) {
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix < nx; ++ix)
                addMember(CurveMemberType::Column, "R400x400", nodeName(level - 1, iy, ix),
                          nodeName(level, iy, ix));
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix + 1 < nx; ++ix)
                addMember(CurveMemberType::Beam, "HEB300", nodeName(level, iy, ix),
                          nodeName(level, iy, ix + 1));
        for (int ix = 0; ix < nx; ++ix)
            for (int iy = 0; iy + 1 < ny; ++iy)
                addMember(CurveMemberType::Beam, "IPE300", nodeName(level, iy, ix),
                          nodeName(level, iy + 1, ix));
    }
    return model;
}

StructuralModel SampleModel() {
    StructuralModel model = GenerateModel(3, 2, 2);
    model.project.name = "Sample frame";
    model.project.description = "Three storeys, 2 x 2 bays, concrete columns and steel beams";
    model.project.projectNumber = "TRIQ-0001";
    model.project.status = "Draft";
    model.project.location = "Budapest";
    return model;
}

namespace Detail {

// std::to_chars writes the shortest text that reads back as the same double, whatever the locale.
// That takes at most 24 characters, so the buffer of 32 is large enough.
std::string FormatNumber(double value) {
    // Negative zero compares equal to 0 too, and would otherwise come out as "-0".
    if (value == 0)
        return "0";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool ParseNumber(std::string_view text, double& value) {
    if (text.empty())
        return false;
    double parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops at the first character it cannot use, so the end pointer has to be compared
    // as well. It also reads "inf" and "nan" without error, which is why the finiteness test is
    // needed.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

namespace {

std::string Quote(std::string_view text) {
    std::string quoted = "'";
    quoted += text;
    quoted += "'";
    return quoted;
}

// Binds the caller's error and fault. Fail returns false each time, so a check can report and
// leave ValidateModel in one statement.
struct Checker {
    std::string& error;
    Fault& fault;

    bool Fail(ObjectKind kind, std::size_t index, std::string message) {
        error = std::move(message);
        fault = {kind, index};
        return false;
    }
};

// "material 'S355'" or, for a nameless one, "material #3".
std::string Describe(std::string_view kind, std::size_t index, const std::string& name) {
    std::string text(kind);
    text += ' ';
    // This runs before the name's encoding is checked, so a name that is not valid UTF-8 is
    // replaced by its position and stays out of the message. The position is one-based, while
    // Fault keeps the zero-based index.
    if (name.empty() || !Triq::IsValidUtf8(name))
        text += "#" + std::to_string(index + 1);
    else
        text += Quote(name);
    return text;
}

// An absent value passes: only numbers that are present must be finite. Plain doubles can be
// listed too, as they convert to a filled optional.
bool AllFinite(std::initializer_list<std::optional<double>> values) {
    for (const auto& value : values)
        if (value && !std::isfinite(*value))
            return false;
    return true;
}

bool AllUtf8(std::initializer_list<const std::string*> texts) {
    for (const auto* text : texts)
        if (!Triq::IsValidUtf8(*text))
            return false;
    return true;
}

} // namespace

// The order of the loops matters: each set of names must be complete before a later loop looks
// names up in it. On success neither error nor fault is touched. Within one object the encoding
// test comes first, because later messages quote its texts.
bool ValidateModel(const StructuralModel& model, std::string& error, Fault& fault) {
    Checker check{error, fault};
    const auto& project = model.project;
    // For the model itself the index is not a position: 0 stands for the national code and 1 for
    // the project data.
    if (!Triq::IsValidUtf8(model.nationalCode))
        return check.Fail(ObjectKind::Model, 0, "national code: text is not valid UTF-8");
    if (!AllUtf8({&project.name, &project.description, &project.projectNumber, &project.created,
                  &project.lastUpdate, &project.status, &project.location, &project.id}))
        return check.Fail(ObjectKind::Model, 1, "project data: text is not valid UTF-8");

    // The sets hold views into the model's own strings, compared by content. They stay valid
    // because nothing here changes the model and the sets end with this call.
    std::unordered_set<std::string_view> materials;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const Material& m = model.materials[i];
        const std::string what = Describe("material", i, m.name);
        if (!AllUtf8({&m.name, &m.subtype, &m.quality, &m.id}))
            return check.Fail(ObjectKind::Material, i, what + ": text is not valid UTF-8");
        if (m.name.empty())
            return check.Fail(ObjectKind::Material, i, what + ": name is empty");
        if (!materials.insert(m.name).second)
            return check.Fail(ObjectKind::Material, i, what + ": name is used twice");
        if (m.quality.empty())
            return check.Fail(ObjectKind::Material, i, what + ": quality is empty");
        if (!AllFinite({m.unitMassKgPerM3, m.eModulusMPa, m.gModulusMPa, m.poissonCoefficient,
                        m.thermalExpansionPerK}))
            return check.Fail(ObjectKind::Material, i, what + ": a value is not a finite number");
    }

    std::unordered_set<std::string_view> sections;
    for (std::size_t i = 0; i < model.crossSections.size(); ++i) {
        const CrossSection& s = model.crossSections[i];
        const std::string what = Describe("cross-section", i, s.name);
        if (!AllUtf8({&s.name, &s.material, &s.shape, &s.profile, &s.formCode, &s.descriptionId, &s.id}))
            return check.Fail(ObjectKind::CrossSection, i, what + ": text is not valid UTF-8");
        if (s.name.empty())
            return check.Fail(ObjectKind::CrossSection, i, what + ": name is empty");
        if (!sections.insert(s.name).second)
            return check.Fail(ObjectKind::CrossSection, i, what + ": name is used twice");
        if (!materials.contains(s.material))
            return check.Fail(ObjectKind::CrossSection, i,
                              what + ": material " + Quote(s.material) + " does not exist");
        // Only these two types carry extra requirements; compound and general sections pass with
        // shape, parameters, profile and form code empty.
        if (s.type == CrossSectionType::Parametric && (s.shape.empty() || s.parametersMm.empty()))
            return check.Fail(ObjectKind::CrossSection, i,
                              what + ": a parametric section needs shape and parameters");
        if (s.type == CrossSectionType::Manufactured && (s.profile.empty() || s.formCode.empty()))
            return check.Fail(ObjectKind::CrossSection, i,
                              what + ": a manufactured section needs profile and form code");
        bool finite = AllFinite({s.areaM2, s.iyM4, s.izM4, s.itM4, s.iwM6, s.wplyM3, s.wplzM3});
        for (double p : s.parametersMm)
            finite = finite && std::isfinite(p);
        if (!finite)
            return check.Fail(ObjectKind::CrossSection, i, what + ": a value is not a finite number");
    }

    std::unordered_set<std::string_view> nodes;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const PointConnection& n = model.nodes[i];
        const std::string what = Describe("node", i, n.name);
        if (!AllUtf8({&n.name, &n.id}))
            return check.Fail(ObjectKind::Node, i, what + ": text is not valid UTF-8");
        if (n.name.empty())
            return check.Fail(ObjectKind::Node, i, what + ": name is empty");
        if (!nodes.insert(n.name).second)
            return check.Fail(ObjectKind::Node, i, what + ": name is used twice");
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
            return check.Fail(ObjectKind::Node, i, what + ": a coordinate is not a finite number");
    }

    std::unordered_set<std::string_view> members;
    for (std::size_t i = 0; i < model.members.size(); ++i) {
        const CurveMember& m = model.members[i];
        const std::string what = Describe("member", i, m.name);
        if (!AllUtf8({&m.name, &m.crossSection, &m.layer, &m.id}))
            return check.Fail(ObjectKind::Member, i, what + ": text is not valid UTF-8");
        if (m.name.empty())
            return check.Fail(ObjectKind::Member, i, what + ": name is empty");
        if (!members.insert(m.name).second)
            return check.Fail(ObjectKind::Member, i, what + ": name is used twice");
        if (!sections.contains(m.crossSection))
            return check.Fail(ObjectKind::Member, i,
                              what + ": cross-section " + Quote(m.crossSection) + " does not exist");
        if (m.nodes.size() < 2)
            return check.Fail(ObjectKind::Member, i, what + ": needs at least two nodes");
        for (std::size_t k = 0; k < m.nodes.size(); ++k) {
            if (!Triq::IsValidUtf8(m.nodes[k]))
                return check.Fail(ObjectKind::Member, i, what + ": text is not valid UTF-8");
            if (!nodes.contains(m.nodes[k]))
                return check.Fail(ObjectKind::Member, i,
                                  what + ": node " + Quote(m.nodes[k]) + " does not exist");
            // Only neighbours are compared, by name: N1, N1, N2 is refused, while N1, N2, N3, N1
            // may return to its start.
            if (k > 0 && m.nodes[k] == m.nodes[k - 1])
                return check.Fail(ObjectKind::Member, i,
                                  what + ": node " + Quote(m.nodes[k]) +
                                      " follows itself (segment of no length)");
        }
        for (double v :
             {m.lcsRotationDeg, m.lcsX, m.lcsY, m.lcsZ, m.eyBeginMm, m.ezBeginMm, m.eyEndMm, m.ezEndMm})
            if (!std::isfinite(v))
                return check.Fail(ObjectKind::Member, i, what + ": a value is not a finite number");
        // A vector of zeros gives no direction for the member's local axes. Its length is not
        // tested, so (0, 0, 5) passes.
        if (m.lcsX == 0 && m.lcsY == 0 && m.lcsZ == 0)
            return check.Fail(ObjectKind::Member, i, what + ": the LCS vector is zero");
    }
    return true;
}

} // namespace Detail

// For callers that need only the message; the kind and index of the fault are dropped.
bool ValidateModel(const StructuralModel& model, std::string& error) {
    Detail::Fault fault;
    return Detail::ValidateModel(model, error, fault);
}

} // namespace SafWorkbook
