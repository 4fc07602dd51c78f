#include "WorkbookReader.hpp"

#include "Utf8.hpp"
#include "XmlReader.hpp"
#include "ZipReader.hpp"

#include <charconv>
#include <map>
#include <set>
#include <system_error>

namespace TriqEngineer {

const Cell& Sheet::At(std::size_t row, std::size_t column) const {
    static const Cell kEmpty;
    if (row >= rows.size() || column >= rows[row].size())
        return kEmpty;
    return rows[row][column];
}

const Sheet* Workbook::Find(std::string_view name) const {
    for (const Sheet& sheet : sheets)
        if (sheet.name == name)
            return &sheet;
    return nullptr;
}

namespace {

constexpr std::size_t kMaxRows = 1'048'576; // the spreadsheet limits
constexpr std::size_t kMaxColumns = 16'384;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The spreadsheet escape _xHHHH_ (a UTF-16 code unit) for characters XML cannot carry.
bool EscapeAt(std::string_view text, std::size_t i, std::uint32_t& unit) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int value = HexValue(text[i + k]);
        if (value < 0)
            return false;
        unit = unit * 16 + static_cast<std::uint32_t>(value);
    }
    return true;
}

std::string Unescape(std::string_view text) {
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t unit = 0;
        if (!EscapeAt(text, i, unit)) {
            out += text[i++];
            continue;
        }
        i += 7;
        std::uint32_t low = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && EscapeAt(text, i, low) && low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// Text of a string item: a plain <t>, or the <t> of each rich-text run; phonetic runs are left out.
std::string StringItemText(const XmlElement& item) {
    std::string text;
    for (const XmlElement& child : item.children) {
        if (child.name == "t")
            text += child.text;
        else if (child.name == "r")
            if (const XmlElement* t = child.Child("t"))
                text += t->text;
    }
    return Unescape(text);
}

// "AB12" -> column 27 (zero-based 27), row 11 (zero-based).
bool ParseReference(std::string_view ref, std::size_t& row, std::size_t& column) {
    std::size_t i = 0;
    column = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        column = column * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
        if (column > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    std::size_t number = 0;
    const auto result = std::from_chars(ref.data() + i, ref.data() + ref.size(), number);
    if (result.ec != std::errc() || result.ptr != ref.data() + ref.size() || number == 0 || number > kMaxRows)
        return false;
    row = number - 1;
    --column;
    return true;
}

bool ParseRowNumber(const std::string& text, std::size_t& row) {
    std::size_t number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || number == 0 ||
        number > kMaxRows)
        return false;
    row = number - 1;
    return true;
}

// Resolves a relationship target against the folder of the part that holds the relationship.
std::string ResolveTarget(std::string_view base, std::string_view target) {
    std::string path;
    if (target.starts_with("/")) {
        path = std::string(target.substr(1));
    } else {
        const std::size_t slash = base.rfind('/');
        path = (slash == std::string_view::npos ? std::string() : std::string(base.substr(0, slash + 1))) +
               std::string(target);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

std::string RelationshipsPart(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
    const std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    return folder + "_rels/" + file + ".rels";
}

struct Relationship {
    std::string type;
    std::string target;
};

class Package {
public:
    bool Open(std::string bytes, std::string& error) {
        if (!zip_.Open(std::move(bytes), error)) {
            return false;
        }
        return true;
    }

    bool Xml(const std::string& part, XmlElement& root, std::string& error) const {
        std::string data;
        if (!zip_.Read(part, data, error))
            return false;
        if (!ParseXml(data, root, error)) {
            error = part + ", " + error;
            return false;
        }
        return true;
    }

    bool Has(const std::string& part) const { return zip_.Contains(part); }

    // Relationships of `part` by id; an absent relationships part gives none.
    bool Relationships(const std::string& part, std::map<std::string, Relationship>& out,
                       std::string& error) const {
        const std::string rels = part.empty() ? "_rels/.rels" : RelationshipsPart(part);
        if (!Has(rels))
            return true;
        XmlElement root;
        if (!Xml(rels, root, error))
            return false;
        for (const XmlElement& child : root.children) {
            if (child.name != "Relationship")
                continue;
            const std::string* id = child.Attribute("Id");
            const std::string* type = child.Attribute("Type");
            const std::string* target = child.Attribute("Target");
            const std::string* mode = child.Attribute("TargetMode");
            if (!id || !type || !target) {
                error = rels + ": a relationship without Id, Type or Target";
                return false;
            }
            if (mode && *mode == "External")
                continue;
            out[*id] = {*type, ResolveTarget(part, *target)};
        }
        return true;
    }

private:
    ZipReader zip_;
};

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool ReadSheet(const Package& package, const std::string& part, const std::vector<std::string>& shared,
               Sheet& sheet, std::string& error) {
    XmlElement root;
    if (!package.Xml(part, root, error))
        return false;
    const XmlElement* data = root.Child("sheetData");
    if (root.name != "worksheet" || !data) {
        error = part + ": not a worksheet (no <sheetData>)";
        return false;
    }
    std::size_t nextRow = 0;
    for (const XmlElement& rowElement : data->children) {
        if (rowElement.name != "row")
            continue;
        std::size_t row = nextRow;
        if (const std::string* r = rowElement.Attribute("r"); r && !ParseRowNumber(*r, row)) {
            error = part + ": invalid row number '" + *r + "'";
            return false;
        }
        nextRow = row + 1;
        std::size_t nextColumn = 0;
        for (const XmlElement& c : rowElement.children) {
            if (c.name != "c")
                continue;
            std::size_t cellRow = row, column = nextColumn;
            if (const std::string* r = c.Attribute("r"); r && !ParseReference(*r, cellRow, column)) {
                error = part + ": invalid cell reference '" + *r + "'";
                return false;
            }
            if (cellRow != row) {
                error = part + ": cell " + *c.Attribute("r") + " lies outside row " + std::to_string(row + 1);
                return false;
            }
            nextColumn = column + 1;
            const std::string* typeAttribute = c.Attribute("t");
            const std::string type = typeAttribute ? *typeAttribute : "n";
            const XmlElement* v = c.Child("v");
            Cell cell;
            if (type == "inlineStr") {
                if (const XmlElement* is = c.Child("is")) {
                    cell.kind = Cell::Kind::Text;
                    cell.text = StringItemText(*is);
                }
            } else if (!v) {
                continue;
            } else if (type == "s") {
                std::size_t index = 0;
                const auto result = std::from_chars(v->text.data(), v->text.data() + v->text.size(), index);
                if (result.ec != std::errc() || result.ptr != v->text.data() + v->text.size() ||
                    index >= shared.size()) {
                    error = part + ": cell " + (c.Attribute("r") ? *c.Attribute("r") : std::string("?")) +
                            " refers to shared string '" + v->text + "', which does not exist";
                    return false;
                }
                cell.kind = Cell::Kind::Text;
                cell.text = shared[index];
            } else if (type == "str" || type == "d") {
                cell.kind = Cell::Kind::Text;
                cell.text = Unescape(v->text);
            } else if (type == "b") {
                cell.kind = Cell::Kind::Boolean;
                cell.text = v->text;
                cell.number = v->text == "1" ? 1 : 0;
            } else if (type == "e") {
                cell.kind = Cell::Kind::Error;
                cell.text = v->text;
            } else if (type == "n") {
                const std::string& text = v->text;
                const auto result = std::from_chars(text.data(), text.data() + text.size(), cell.number);
                if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
                    error = part + ": cell " + (c.Attribute("r") ? *c.Attribute("r") : std::string("?")) +
                            " holds '" + text + "', which is not a number";
                    return false;
                }
                cell.kind = Cell::Kind::Number;
                cell.text = text;
            } else {
                error = part + ": unknown cell type '" + type + "'";
                return false;
            }
            if (sheet.rows.size() <= row)
                sheet.rows.resize(row + 1);
            auto& cells = sheet.rows[row];
            if (cells.size() <= column)
                cells.resize(column + 1);
            cells[column] = std::move(cell);
        }
    }
    return true;
}

} // namespace

bool ReadWorkbook(std::string bytes, Workbook& workbook, std::string& error) {
    Package package;
    if (!package.Open(std::move(bytes), error))
        return false;

    XmlElement types;
    if (!package.Xml("[Content_Types].xml", types, error))
        return false;

    std::map<std::string, Relationship> packageRels;
    if (!package.Relationships("", packageRels, error))
        return false;
    std::string workbookPart;
    for (const auto& [id, rel] : packageRels)
        if (EndsWith(rel.type, "/officeDocument"))
            workbookPart = rel.target;
    if (workbookPart.empty()) {
        error = "_rels/.rels: no relationship to the workbook";
        return false;
    }
    bool declared = false;
    for (const XmlElement& child : types.children)
        if (child.name == "Override" && child.Attribute("PartName") &&
            *child.Attribute("PartName") == "/" + workbookPart)
            declared = true;
    if (!declared) {
        error = "[Content_Types].xml: no content type for /" + workbookPart;
        return false;
    }

    XmlElement book;
    if (!package.Xml(workbookPart, book, error))
        return false;
    std::map<std::string, Relationship> bookRels;
    if (!package.Relationships(workbookPart, bookRels, error))
        return false;

    std::vector<std::string> shared;
    for (const auto& [id, rel] : bookRels) {
        if (!EndsWith(rel.type, "/sharedStrings"))
            continue;
        XmlElement sst;
        if (!package.Xml(rel.target, sst, error))
            return false;
        for (const XmlElement& item : sst.children)
            if (item.name == "si")
                shared.push_back(StringItemText(item));
    }

    const XmlElement* sheets = book.Child("sheets");
    if (!sheets) {
        error = workbookPart + ": no <sheets>";
        return false;
    }
    workbook.sheets.clear();
    std::set<std::string> names;
    for (const XmlElement& entry : sheets->children) {
        if (entry.name != "sheet")
            continue;
        const std::string* name = entry.Attribute("name");
        const std::string* id = entry.Attribute("id");
        if (!name || !id) {
            error = workbookPart + ": a sheet without name or relationship id";
            return false;
        }
        if (!names.insert(*name).second) {
            error = workbookPart + ": the sheet name '" + *name + "' occurs twice";
            return false;
        }
        const auto rel = bookRels.find(*id);
        if (rel == bookRels.end()) {
            error = workbookPart + ": sheet '" + *name + "' refers to the unknown relationship '" + *id + "'";
            return false;
        }
        Sheet sheet;
        sheet.name = *name;
        if (!ReadSheet(package, rel->second.target, shared, sheet, error))
            return false;
        workbook.sheets.push_back(std::move(sheet));
    }
    return true;
}

bool SameHeader(std::string_view header, std::string_view wanted) {
    auto strip = [](std::string_view text) {
        const std::size_t bracket = text.find('[');
        if (bracket != std::string_view::npos)
            text = text.substr(0, bracket);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        return text;
    };
    header = strip(header);
    wanted = strip(wanted);
    if (header.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        char a = header[i], b = wanted[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

namespace {

// A table sheet: its header columns and the rows holding a name.
struct Table {
    const Sheet* sheet = nullptr;
    std::size_t nameColumn = 0;
    std::vector<std::size_t> objectRows;

    std::ptrdiff_t Column(std::string_view header) const {
        if (!sheet || sheet->rows.empty())
            return -1;
        const auto& headers = sheet->rows[0];
        for (std::size_t c = 0; c < headers.size(); ++c)
            if (headers[c].kind == Cell::Kind::Text && SameHeader(headers[c].text, header))
                return static_cast<std::ptrdiff_t>(c);
        return -1;
    }
    const std::string& Text(std::size_t row, std::ptrdiff_t column) const {
        static const std::string kNone;
        return column < 0 ? kNone : sheet->At(row, static_cast<std::size_t>(column)).text;
    }
};

bool LoadTable(const Workbook& workbook, std::string_view name, Table& table, std::string& error) {
    table.sheet = workbook.Find(name);
    if (!table.sheet)
        return true;
    const std::ptrdiff_t column = table.Column("Name");
    if (column < 0) {
        error = "sheet '" + std::string(name) + "' has no Name column in row 1";
        return false;
    }
    table.nameColumn = static_cast<std::size_t>(column);
    for (std::size_t row = 1; row < table.sheet->rows.size(); ++row)
        if (!table.sheet->At(row, table.nameColumn).text.empty())
            table.objectRows.push_back(row);
    return true;
}

std::set<std::string> Names(const Table& table) {
    std::set<std::string> names;
    for (std::size_t row : table.objectRows)
        names.insert(table.sheet->At(row, table.nameColumn).text);
    return names;
}

// Checks that each named reference of `column` resolves in `targets`; lists are split at ';'.
void CheckReferences(const Table& table, std::string_view column, const std::set<std::string>& targets,
                     std::string_view what, std::vector<std::string>& warnings) {
    const std::ptrdiff_t c = table.Column(column);
    if (c < 0)
        return;
    for (std::size_t row : table.objectRows) {
        const std::string& text = table.Text(row, c);
        std::size_t start = 0;
        while (start <= text.size() && !text.empty()) {
            std::size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            std::string_view item = std::string_view(text).substr(start, end - start);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ')
                item.remove_suffix(1);
            if (!item.empty() && !targets.contains(std::string(item)))
                warnings.push_back(table.sheet->name + " row " + std::to_string(row + 1) + ": " +
                                   std::string(what) + " '" + std::string(item) + "' is not defined");
            start = end + 1;
        }
    }
}

const Cell* PropertyValue(const Sheet& sheet, std::string_view property) {
    for (std::size_t row = 0; row < sheet.rows.size(); ++row)
        if (SameHeader(sheet.At(row, 0).text, property))
            return &sheet.At(row, 1);
    return nullptr;
}

} // namespace

bool SummarizeSaf(const Workbook& workbook, SafSummary& summary, std::string& error) {
    summary = SafSummary();
    for (const Sheet& sheet : workbook.sheets)
        summary.sheetNames.push_back(sheet.name);

    const Sheet* model = workbook.Find("Model");
    if (!model) {
        error = "not an SAF workbook: there is no sheet 'Model'";
        return false;
    }
    const Cell* version = PropertyValue(*model, "SAF Version");
    if (!version || version->text.empty()) {
        error = "not an SAF workbook: sheet 'Model' has no 'SAF Version' row";
        return false;
    }
    summary.safVersion = version->text;
    if (const Cell* translator = PropertyValue(*model, "Translator"))
        summary.translator = translator->text;

    Table materials, sections, nodes, members;
    if (!LoadTable(workbook, "StructuralMaterial", materials, error) ||
        !LoadTable(workbook, "StructuralCrossSection", sections, error) ||
        !LoadTable(workbook, "StructuralPointConnection", nodes, error) ||
        !LoadTable(workbook, "StructuralCurveMember", members, error))
        return false;
    summary.materials = materials.objectRows.size();
    summary.crossSections = sections.objectRows.size();
    summary.nodes = nodes.objectRows.size();
    summary.members = members.objectRows.size();

    CheckReferences(sections, "Material", Names(materials), "material", summary.warnings);
    CheckReferences(members, "Cross section", Names(sections), "cross-section", summary.warnings);
    CheckReferences(members, "Nodes", Names(nodes), "node", summary.warnings);
    return true;
}

} // namespace TriqEngineer
