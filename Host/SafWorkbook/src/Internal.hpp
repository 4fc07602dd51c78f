// Helpers shared by the model, its text form and the workbook writer.
#pragma once

#include "SafWorkbook/StructuralModel.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace SafWorkbook::Detail {

bool IsValidUtf8(std::string_view text);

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

} // namespace SafWorkbook::Detail
