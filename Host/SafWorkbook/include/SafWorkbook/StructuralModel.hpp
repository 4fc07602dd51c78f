// The structural analytical model that the substitute host keeps with a project and saves as an SAF
// workbook. Plain values; all text is UTF-8; lengths in metres unless a field says otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SafWorkbook {

enum class MaterialType { Concrete, Steel, Timber, Aluminium, Masonry, Other };

struct Material {
    std::string name; // unique among materials; cross-sections refer to it
    MaterialType type = MaterialType::Other;
    std::string subtype; // optional
    std::string quality; // required, e.g. "C30/37", "S355"
    std::optional<double> unitMassKgPerM3;
    std::optional<double> eModulusMPa;
    std::optional<double> gModulusMPa;
    std::optional<double> poissonCoefficient;
    std::optional<double> thermalExpansionPerK;
    std::string id; // optional

    bool operator==(const Material&) const = default;
};

enum class CrossSectionType { Parametric, Manufactured, Compound, General };

struct CrossSection {
    std::string name;     // unique among cross-sections; members refer to it
    std::string material; // name of a Material
    CrossSectionType type = CrossSectionType::Parametric;
    std::string shape;                // required for Parametric, e.g. "Rectangle"
    std::vector<double> parametersMm; // required for Parametric, e.g. {400, 400}
    std::string profile;              // required for Manufactured, e.g. "HEB180"
    std::string formCode;             // required for Manufactured, e.g. "1"
    std::string descriptionId;        // optional
    std::optional<double> areaM2;
    std::optional<double> iyM4;
    std::optional<double> izM4;
    std::optional<double> itM4;
    std::optional<double> iwM6;
    std::optional<double> wplyM3;
    std::optional<double> wplzM3;
    std::string id; // optional

    bool operator==(const CrossSection&) const = default;
};

struct PointConnection {
    std::string name; // unique among nodes; members refer to it
    double x = 0;
    double y = 0;
    double z = 0;
    std::string id; // optional

    bool operator==(const PointConnection&) const = default;
};

enum class CurveMemberType { Beam, Column, Unknown };
enum class LcsDefinition { ZByVector, YByVector };
enum class SystemLine { Centre, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };
enum class AnalysisBehaviour { Standard, AxialForceOnly, CompressionOnly, TensionOnly };

struct CurveMember {
    std::string name; // unique among members
    CurveMemberType type = CurveMemberType::Unknown;
    std::string crossSection;       // name of a CrossSection
    std::vector<std::string> nodes; // names of at least two nodes; straight segments between them
    LcsDefinition lcs = LcsDefinition::ZByVector;
    double lcsRotationDeg = 0;
    double lcsX = 0; // vector of the LCS definition
    double lcsY = 0;
    double lcsZ = 1;
    SystemLine systemLine = SystemLine::Centre;
    double eyBeginMm = 0; // analysis eccentricities
    double ezBeginMm = 0;
    double eyEndMm = 0;
    double ezEndMm = 0;
    std::string layer; // optional
    AnalysisBehaviour behaviour = AnalysisBehaviour::Standard;
    std::string id; // optional

    bool operator==(const CurveMember&) const = default;
};

// Rows of the workbook's Project sheet; empty fields are left out.
struct ProjectInfo {
    std::string name;
    std::string description;
    std::string projectNumber;
    std::string created;
    std::string lastUpdate;
    std::string status;
    std::string location;
    std::string id;

    bool operator==(const ProjectInfo&) const = default;
};

struct StructuralModel {
    ProjectInfo project;
    std::string nationalCode = "EC-Standard-EN";
    std::vector<Material> materials;
    std::vector<CrossSection> crossSections;
    std::vector<PointConnection> nodes;
    std::vector<CurveMember> members;

    bool operator==(const StructuralModel&) const = default;
};

// A three-storey frame of 2 x 2 bays (36 nodes, 27 columns, 36 beams) with concrete C30/37 columns
// and S355 steel beams (HEB and IPE sections).
StructuralModel SampleModel();

// A regular frame of the given size: (baysX+1)(baysY+1)(storeys+1) nodes,
// columns on every grid point of every storey, beams in both directions on every floor. Throws
// std::invalid_argument when a count is below 1.
StructuralModel GenerateModel(int storeys, int baysX, int baysY);

// Checks what an SAF importer relies on: required names present and unique per kind, valid UTF-8,
// references resolved, at least two distinct nodes per member, finite numbers, the fields a
// Parametric or Manufactured section needs. On failure `error` names the object at fault.
bool ValidateModel(const StructuralModel& model, std::string& error);

// Text form that the host keeps inside its project file. Line based, UTF-8, first line
// "SafWorkbookModel<TAB>1", one record per line, closed by a line with the record count and a
// CRC-32 of everything before it, so truncation and edits are caught. Numbers round-trip exactly.
std::string SerializeModel(const StructuralModel& model);

// Reads SerializeModel's text. On failure returns false, leaves `model` unchanged and sets `error`
// to a message naming the line ("line 7: ..."). A parsed model also passes ValidateModel.
bool ParseModel(std::string_view text, StructuralModel& model, std::string& error);

std::string_view ToString(MaterialType);
std::string_view ToString(CrossSectionType);
std::string_view ToString(CurveMemberType);
std::string_view ToString(LcsDefinition);
std::string_view ToString(SystemLine);
std::string_view ToString(AnalysisBehaviour);

} // namespace SafWorkbook
