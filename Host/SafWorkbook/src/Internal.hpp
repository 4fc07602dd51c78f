// Helpers shared by the model, its text form and the workbook writer.
#pragma once

#include "SafWorkbook/StructuralModel.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace SafWorkbook::Detail {

// Shortest text that reads back as the same double ("0.1", "1e-05"); -0 becomes "0".
std::string FormatNumber(double value);

// Parses all of `text` as a finite double.
bool ParseNumber(std::string_view text, double& value);

enum class ObjectKind { None, Model, Material, CrossSection, Node, Member };

// Where ValidateModel found its fault, so that the text reader can name the line. For the model
// itself, index 0 is the national code and 1 the project data.
struct Fault {
    ObjectKind kind = ObjectKind::None;
    std::size_t index = 0;
};

bool ValidateModel(const StructuralModel& model, std::string& error, Fault& fault);

// Runs of fields that the text form and the workbook write in the same order, so the two cannot
// drift apart. `Writer` is anything with chaining Text(text) and Number(value or optional value).

// From the name to the thermal expansion.
template <typename Writer>
Writer& WriteMaterialValues(Writer& out, const Material& m) {
    return out.Text(m.name)
        .Text(ToString(m.type))
        .Text(m.subtype)
        .Text(m.quality)
        .Number(m.unitMassKgPerM3)
        .Number(m.eModulusMPa)
        .Number(m.gModulusMPa)
        .Number(m.poissonCoefficient)
        .Number(m.thermalExpansionPerK);
}

// From the area to the plastic section moduli.
template <typename Writer>
Writer& WriteSectionValues(Writer& out, const CrossSection& s) {
    return out.Number(s.areaM2)
        .Number(s.iyM4)
        .Number(s.izM4)
        .Number(s.itM4)
        .Number(s.iwM6)
        .Number(s.wplyM3)
        .Number(s.wplzM3);
}

// From the local axes to the system line.
template <typename Writer>
Writer& WriteMemberAxes(Writer& out, const CurveMember& m) {
    return out.Text(ToString(m.lcs))
        .Number(m.lcsRotationDeg)
        .Number(m.lcsX)
        .Number(m.lcsY)
        .Number(m.lcsZ)
        .Text(ToString(m.systemLine));
}

// From the analysis eccentricities to the analysis behaviour. The workbook has the structural
// eccentricities, which the model does not hold, between the two runs.
template <typename Writer>
Writer& WriteMemberAnalysis(Writer& out, const CurveMember& m) {
    return out.Number(m.eyBeginMm)
        .Number(m.ezBeginMm)
        .Number(m.eyEndMm)
        .Number(m.ezEndMm)
        .Text(m.layer)
        .Text(ToString(m.behaviour));
}

} // namespace SafWorkbook::Detail
