// Writes a StructuralModel as an SAF 2.2.0 workbook (.xlsx), the file the host's save service
// produces for file type 67.
//
//   std::string error;
//   if (!SafWorkbook::WriteSafWorkbook(model, translatorUtf8, path, error))
//       report(error); // e.g. "cannot create ...: Permission denied", "node 'N3': name is empty"
//
// The package is a zip of deflated entries with the parts every reader needs: content types, package
// and workbook relationships, workbook, styles, shared strings and one worksheet per sheet (Model,
// Project, StructuralMaterial, StructuralCrossSection, StructuralPointConnection,
// StructuralCurveMember). Numbers are number cells, absent values empty cells, text shared strings.
#pragma once

#include "Triq/Crc32.hpp"

#include "SafWorkbook/StructuralModel.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace SafWorkbook {

inline constexpr std::string_view kSafVersion = "2.2.0";

// SAF has no row of its own for the translator: the Model sheet records the export as made by
// software, and the translator used as the source application.
inline constexpr std::string_view kSourceTypeRow = "Source type";
inline constexpr std::string_view kSourceType = "Software";
inline constexpr std::string_view kSourceApplicationRow = "Source application";

// Writes the workbook to `file`, row by row as it is made (only the shared strings are kept until
// the end): first into a temporary file beside it, then renamed over it, so an existing file is
// replaced only by a complete workbook and a failure leaves no partial file.
// Returns false with a message in `error` when the model fails ValidateModel, the translator name
// is not valid UTF-8, or the file cannot be written.
bool WriteSafWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8,
                      const std::filesystem::path& file, std::string& error);

// The same workbook as bytes in memory; the output depends only on the arguments.
bool BuildSafWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8, std::string& bytes,
                      std::string& error);

// Headers of the table sheets, in the order written: every column SAF defines for the sheet, spelt
// as SAF spells it; the model leaves the optional ones it does not hold blank.
inline constexpr std::array<std::string_view, 11> kMaterialColumns = {"Name",
                                                                      "Type",
                                                                      "Subtype",
                                                                      "Quality",
                                                                      "Unit mass [kg/m3]",
                                                                      "E modulus [MPa]",
                                                                      "G modulus [MPa]",
                                                                      "Poisson Coefficient",
                                                                      "Thermal expansion [1/K]",
                                                                      "Design properties",
                                                                      "Id"};

inline constexpr std::array<std::string_view, 16> kCrossSectionColumns = {"Name",
                                                                          "Material",
                                                                          "Cross-section type",
                                                                          "Shape",
                                                                          "Parameters [mm]",
                                                                          "Profile",
                                                                          "Form code",
                                                                          "Description ID of the profile",
                                                                          "A [m2]",
                                                                          "Iy [m4]",
                                                                          "Iz [m4]",
                                                                          "It [m4]",
                                                                          "Iw [m6]",
                                                                          "Wply [m3]",
                                                                          "Wplz [m3]",
                                                                          "Id"};

inline constexpr std::array<std::string_view, 5> kPointConnectionColumns = {
    "Name", "Coordinate X [m]", "Coordinate Y [m]", "Coordinate Z [m]", "Id"};

inline constexpr std::array<std::string_view, 28> kCurveMemberColumns = {
    "Name",
    "Type",
    "Cross section",
    "Arbitrary definition",
    "Nodes",
    "Segments",
    "Internal nodes",
    "Length [m]",
    "Geometrical shape",
    "LCS",
    "LCS Rotation [deg]",
    "Coordinate X [m]",
    "Coordinate Y [m]",
    "Coordinate Z [m]",
    "System line",
    "Structural Y Eccentricity of Beg Node [mm]",
    "Structural Z Eccentricity of Beg Node [mm]",
    "Structural Y Eccentricity of End Node [mm]",
    "Structural Z Eccentricity of End Node [mm]",
    "Analysis Y Eccentricity of Beg Node [mm]",
    "Analysis Z Eccentricity of Beg Node [mm]",
    "Analysis Y Eccentricity of End Node [mm]",
    "Analysis Z Eccentricity of End Node [mm]",
    "Layer",
    "Behaviour in analysis",
    "Color",
    "Parent ID",
    "Id"};

// CRC-32 (zip, polynomial 0xEDB88320) of `data`, continuing from `crc`.
using Triq::Crc32;

} // namespace SafWorkbook
