// Reads the cells of an .xlsx workbook and sums up the SAF model it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TriqEngineer {

struct Cell {
    enum class Kind { Empty, Text, Number, Boolean, Error };
    Kind kind = Kind::Empty;
    std::string text; // the string, or the number as written in the file
    double number = 0;
};

struct Sheet {
    std::string name;
    std::vector<std::vector<Cell>> rows; // rows[0] is row 1; cells[0] is column A

    // The cell at a zero-based row and column, or an empty one.
    const Cell& At(std::size_t row, std::size_t column) const;
};

struct Workbook {
    std::vector<Sheet> sheets; // in workbook order

    const Sheet* Find(std::string_view name) const; // exact name, as SAF requires
};

// Reads the package parts that locate the sheets ([Content_Types].xml, relationships, workbook,
// shared strings) and every worksheet. False with a message naming the part at fault.
bool ReadWorkbook(std::string bytes, Workbook& workbook, std::string& error);

struct SafSummary {
    std::vector<std::string> sheetNames;
    std::string safVersion;
    std::string translator;
    std::size_t materials = 0;
    std::size_t crossSections = 0;
    std::size_t nodes = 0;
    std::size_t members = 0;
    std::vector<std::string> warnings; // e.g. a member naming a node that no sheet defines
};

// Counts the objects of the SAF sheets. False when the workbook has no Model sheet with an
// "SAF Version" row, or a table sheet lacks its Name column.
bool SummarizeSaf(const Workbook& workbook, SafSummary& summary, std::string& error);

// Header text compared the way SAF importers compare it: case-insensitive, without "[unit]".
bool SameHeader(std::string_view header, std::string_view wanted);

} // namespace TriqEngineer
