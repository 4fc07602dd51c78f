// Reads the cells of an .xlsx workbook and sums up the SAF model it holds.
#pragma once

#include <cstddef>
#include <functional>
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

// Which columns of a sheet to keep below row 1, given the sheet's name and its row 1.
using ColumnSelector =
    std::function<std::vector<std::size_t>(std::string_view sheet, const std::vector<Cell>& headers)>;

// What a workbook may keep in memory (cells, the text they hold, shared strings): hostile files that
// would take more are refused.
inline constexpr std::size_t kMaxKeptBytes = std::size_t(64) << 20;

// Reads the package parts that locate the sheets ([Content_Types].xml, relationships, workbook,
// shared strings) and every worksheet: row 1 of each in full, and the rows below it either in full
// or, with `keep`, only the columns it names. False with a message naming the part at fault.
bool ReadWorkbook(std::string bytes, Workbook& workbook, std::string& error, const ColumnSelector& keep = {});

struct SafSummary {
    std::vector<std::string> sheetNames;
    std::string safVersion;
    std::string translator; // the Model sheet's "Source application", where the host names it
    std::size_t materials = 0;
    std::size_t crossSections = 0;
    std::size_t nodes = 0;
    std::size_t members = 0;
    std::vector<std::string> warnings; // e.g. a member naming a node that no sheet defines; the first 100
};

// The columns SummarizeSaf reads: a ColumnSelector for ReadWorkbook.
std::vector<std::size_t> SummaryColumns(std::string_view sheet, const std::vector<Cell>& headers);

// Counts the objects of the SAF sheets, in any order of sheets and columns; sheets and columns it
// does not read are passed over. False when the workbook has no Model sheet with an "SAF Version"
// row, is of a version it does not read, or a table sheet lacks its Name column.
bool SummarizeSaf(const Workbook& workbook, SafSummary& summary, std::string& error);

// The SAF versions read: 2.0 to 2.2, with or without the patch number ("2.1", "2.2.0").
inline constexpr std::size_t kSafMajorVersion = 2;
inline constexpr std::size_t kSafNewestMinorVersion = 2;
bool IsSupportedSafVersion(std::string_view version);

// Header text compared the way SAF asks importers to compare it: case-insensitive, without units
// in brackets, blanks, dots, commas or dashes. Property names of the Model sheet are compared so too.
bool SameHeader(std::string_view header, std::string_view wanted);

// A cell without content: empty, or text of blanks only (spaces, tabs, line ends, no-break spaces).
bool IsBlank(const Cell& cell);

// `text` without the blanks around it.
std::string_view Trimmed(std::string_view text);

} // namespace TriqEngineer
