/*
 * Reads a spreadsheet package held in memory into rows of cells, then checks those sheets as an
 * SAF model and counts its objects. ReadWorkbook follows the relationships to the workbook part,
 * loads the shared strings and streams each sheet through SheetReader, which looks up string cells
 * in that list. One Package bounds the bytes inflated and one Budget the bytes kept, both across
 * the whole call. SheetReader asks the column selector what to keep below row 1, so SummaryColumns
 * has to name what SummarizeSaf reads later. Structural faults end the work with an error text,
 * whereas unresolved references only become warnings.
 */
#include "WorkbookReader.hpp"

#include "Utf8.hpp"
#include "XmlReader.hpp"
#include "ZipReader.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <system_error>

namespace TriqEngineer {

// Rows differ in length because trailing cells are not stored, so any position outside them reads
// as an empty cell. That cell is static, which lets callers keep its address, as PropertyValue
// does.
const Cell& Sheet::At(std::size_t row, std::size_t column) const {
    static const Cell kEmpty;
    if (row >= rows.size() || column >= rows[row].size())
        return kEmpty;
    return rows[row][column];
}

// The name has to match exactly, including case. The pointer leads into sheets and is good only
// until that vector changes.
const Sheet* Workbook::Find(std::string_view name) const {
    for (const Sheet& sheet : sheets)
        if (sheet.name == name)
            return &sheet;
    return nullptr;
}

namespace {

constexpr std::size_t kMaxRows = 1'048'576; // the spreadsheet limits
constexpr std::size_t kMaxColumns = 16'384;
constexpr std::uint64_t kMaxTreePart = std::uint64_t(16) << 20;     // content types, relationships, workbook
constexpr std::uint64_t kMaxInflatedTotal = std::uint64_t(1) << 30; // all parts read, together

// The spreadsheet escape _xHHHH_ (a UTF-16 code unit) for characters XML cannot carry.
bool EscapeAt(std::string_view text, std::size_t i, std::uint32_t& unit) {
    // An escape is seven characters long, and this length test guards the fixed positions read
    // after it.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    const char* digits = text.data() + i + 2;
    const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    // All four digits must have been consumed: "_x12_4_" stops after two and stays ordinary text.
    return error == std::errc() && end == digits + 4;
}

// Expects the complete text, since an escape cut in two would not be recognised. An escaped
// underscore protects what follows: in "_x005F_x000D_" the first seven characters give '_', the
// rest no longer begins with one, and the result is the literal text "_x000D_".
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
        // Characters beyond U+FFFF take two escapes in a row. "_xD83D__xDE00_" gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600. A high half without its partner becomes U+FFFD, and
        // whatever follows it is then read on its own.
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

// "AB12" -> column 27 (zero-based 27), row 11 (zero-based).
bool ParseReference(std::string_view ref, std::size_t& row, std::size_t& column) {
    std::size_t i = 0;
    column = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        // Letters count in base 26 with A as 1, so AB is 1 * 26 + 2 = 28. XFD comes to 16,384, the
        // last column allowed. Testing the limit at each letter also keeps a long run of letters
        // from overflowing.
        column = column * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
        if (column > kMaxColumns)
            return false;
        ++i;
    }
    // Both parts are required: "12" has no letters and "AB" has no number.
    if (i == 0 || i == ref.size())
        return false;
    std::size_t number = 0;
    const auto result = std::from_chars(ref.data() + i, ref.data() + ref.size(), number);
    // The number must run to the end of the text and lie from 1 to kMaxRows, so "A0", "A1x" and
    // "A1:B2" are refused.
    if (result.ec != std::errc() || result.ptr != ref.data() + ref.size() || number == 0 || number > kMaxRows)
        return false;
    row = number - 1;
    --column;
    return true;
}

// The same rules as for the number in a cell reference. On failure row keeps its earlier value.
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
    // A leading slash means the path starts at the package root. Otherwise it starts in the folder
    // of base: "worksheets/sheet1.xml" seen from "xl/workbook.xml" becomes
    // "xl/worksheets/sheet1.xml".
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
            // A ".." at the root has nothing to remove and is dropped, so the result cannot climb
            // out of the package.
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

// Relationships lie in a _rels folder beside their part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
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

// Gives access to the parts by name, either as a whole tree or streamed to a handler. Both ways go
// through Streamed, which counts the inflated bytes, so one object has to serve the whole workbook
// for the total limit to hold.
class Package {
public:
    bool Open(std::string bytes, std::string& error) {
        if (!zip_.Open(std::move(bytes), error)) {
            return false;
        }
        return true;
    }

    // A part that locates the sheets, read as a whole tree.
    bool Xml(const std::string& part, XmlElement& root, std::string& error) {
        std::string data;
        if (!Inflated(part, data, kMaxTreePart, error))
            return false;
        if (!ParseXml(data, root, error)) {
            error = part + ", " + error;
            return false;
        }
        return true;
    }

    // A sheet or the shared strings, read in one pass.
    // A sheet or the shared strings, parsed as it inflates: only the construct under way is held.
    bool Xml(const std::string& part, XmlHandler& handler, std::string& error) {
        // The XML fault is kept in a string of its own because error belongs to the unpacking. If
        // the part turns out to be damaged, that message is returned and the XML fault, probably
        // only a result of it, is dropped.
        XmlStream xml(handler);
        std::string xmlError;
        bool parsed = true;
        // After an XML fault the rest still runs through the CRC-32: damage is told as damage.
        const ByteSink sink = [&](std::string_view piece) {
            parsed = parsed && xml.Feed(piece, xmlError);
            return true;
        };
        if (!Streamed(part, sink, kMaxEntrySize, error))
            return false;
        // Finish is asked only if every piece was accepted, so the first fault is the one
        // reported.
        if (!parsed || !xml.Finish(xmlError)) {
            error = part + ", " + xmlError;
            return false;
        }
        return true;
    }

    bool Has(const std::string& part) const { return zip_.Contains(part); }

    // Relationships of `part` by id; an absent relationships part gives none.
    bool Relationships(const std::string& part, std::map<std::string, Relationship>& out,
                       std::string& error) {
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
            // An incomplete relationship fails the whole part. This is tested before the mode, so
            // it applies to external ones as well.
            if (!id || !type || !target) {
                error = rels + ": a relationship without Id, Type or Target";
                return false;
            }
            // An external target lies outside the package and cannot be read as a part. A sheet
            // that refers to one is later reported as having an unknown relationship.
            if (mode && *mode == "External")
                continue;
            // Targets are stored as resolved part names, ready to be passed to Xml. If an id
            // occurs twice, the later entry replaces the earlier.
            out[*id] = {*type, ResolveTarget(part, *target)};
        }
        return true;
    }

private:
    bool Inflated(const std::string& part, std::string& data, std::uint64_t limit, std::string& error) {
        data.clear();
        const ByteSink sink = [&](std::string_view piece) {
            data.append(piece);
            return true;
        };
        return Streamed(part, sink, limit, error);
    }

    bool Streamed(const std::string& part, const ByteSink& sink, std::uint64_t limit, std::string& error) {
        // What remains of the total allowance. The subtraction relies on Stream handing out no
        // more than the limit it is given, since inflated_ must not pass kMaxInflatedTotal.
        const std::uint64_t left = kMaxInflatedTotal - inflated_;
        std::uint64_t size = 0;
        const ByteSink counted = [&](std::string_view piece) {
            size += piece.size();
            return sink(piece);
        };
        const bool read = zip_.Stream(part, counted, error, std::min(limit, left));
        // Counted after failures too, because those bytes were inflated all the same.
        inflated_ += size;
        // Rewords the error when the total and not the part's own limit was the tighter one. With
        // 1,014 MiB already inflated, 10 MiB remain for a part allowed 16 MiB, and blaming that
        // part's size would mislead. The test depends on the words "larger than" in the message
        // from Stream.
        if (!read && left < limit && error.find("larger than") != std::string::npos)
            error = part + ": the workbook's parts together are larger than " +
                    std::to_string(kMaxInflatedTotal >> 20) + " MiB";
        return read;
    }

    ZipReader zip_;
    std::uint64_t inflated_ = 0;
};

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A cell holds at most 32,767 characters in a spreadsheet; far longer text is refused as it arrives.
constexpr std::size_t kMaxText = std::size_t(1) << 20;

// Sets the message and returns false, so that a handler can refuse and return in one statement.
bool TooLong(std::string& problem) {
    problem = "a string longer than " + std::to_string(kMaxText >> 20) + " MiB";
    return false;
}

// Counts what the workbook keeps in memory and refuses to keep more than kMaxKeptBytes.
class Budget {
public:
    // The bytes are added before the test and not taken back on refusal, so a caller has to give
    // up once this returns false.
    bool Take(std::size_t bytes, std::string& problem) {
        used_ += bytes;
        if (used_ <= kMaxKeptBytes)
            return true;
        problem = "the workbook holds more than " + std::to_string(kMaxKeptBytes >> 20) +
                  " MiB of cells and strings to read";
        return false;
    }

private:
    std::size_t used_ = 0;
};

// Shared strings: the text of each <si>.
class SharedStringsReader : public XmlHandler {
public:
    SharedStringsReader(std::vector<std::string>& strings, Budget& budget)
        : strings_(strings), budget_(budget) {}

    // Goes by depth as well as name: <sst> is 1, <si> is 2, its <t> or <r> is 3 and the <t> of a
    // run is 4. A <t> inside a phonetic element also has depth 4, but inRun_ is false there and it
    // is passed over.
    bool StartElement(std::string_view name, const XmlAttributes&, std::string& problem) override {
        ++depth_;
        if (depth_ == 1 && name != "sst") {
            problem = "not a shared string table (the root is <" + std::string(name) + ">)";
            return false;
        }
        if (depth_ == 2 && name == "si") {
            item_.clear();
            inRun_ = false;
        } else if (depth_ == 3 && name == "r") {
            inRun_ = true;
            runHasText_ = false;
        }
        // The <t> of the item itself, or the first <t> of each run; phonetic runs are left out.
        capture_ = (depth_ == 3 && name == "t") || (depth_ == 4 && inRun_ && name == "t" && !runHasText_);
        // Has to follow the assignment of capture_, which needs to see whether an earlier <t> of
        // this run was already taken.
        if (depth_ == 4 && inRun_ && name == "t")
            runHasText_ = true;
        return true;
    }
    bool EndElement(std::string_view name, std::string& problem) override {
        capture_ = false;
        if (depth_ == 3 && name == "r")
            inRun_ = false;
        // Compares the depth before it is lowered, so 2 is the closing <si> itself.
        if (depth_-- == 2 && name == "si") {
            // Unescaped only when the item is complete, since its text is gathered from several
            // calls and runs.
            std::string text = Unescape(item_);
            if (!budget_.Take(sizeof(std::string) + text.size(), problem))
                return false;
            // An item without text is stored as well. Cells refer to these strings by position,
            // and leaving one out would shift all that follow.
            strings_.push_back(std::move(text));
        }
        return true;
    }
    bool Text(std::string_view text, std::string& problem) override {
        if (!capture_)
            return true;
        // Tested before appending, so the item never grows past the limit.
        if (item_.size() + text.size() > kMaxText)
            return TooLong(problem);
        item_ += text;
        return true;
    }

private:
    std::vector<std::string>& strings_;
    Budget& budget_;
    std::size_t depth_ = 0;
    std::string item_;
    bool inRun_ = false, runHasText_ = false, capture_ = false;
};

// One worksheet: row 1 whole, and below it the columns that `keep` names.
class SheetReader : public XmlHandler {
public:
    SheetReader(Sheet& sheet, const std::vector<std::string>& shared, const ColumnSelector& keep,
                Budget& budget)
        : sheet_(sheet), shared_(shared), keep_(keep), budget_(budget) {}

    bool StartElement(std::string_view name, const XmlAttributes& attributes, std::string& problem) override {
        ++depth_;
        if (depth_ == 1) {
            if (name != "worksheet") {
                problem = "not a worksheet (the root is <" + std::string(name) + ">)";
                return false;
            }
        } else if (depth_ == 2 && name == "sheetData") {
            inData_ = true;
            sawData_ = true;
        } else if (depth_ == 3 && inData_ && name == "row") {
            return StartRow(attributes, problem);
        } else if (depth_ == 4 && inRow_ && name == "c") {
            return StartCell(attributes, problem);
        } else if (depth_ == 5 && inCell_) {
            // Only the first <v> and the first <is> of a cell count. Other children, such as the
            // formula <f>, match neither and their text is ignored.
            if (name == "v" && !sawValue_) {
                sawValue_ = captureValue_ = true;
            } else if (name == "is" && !sawInline_) {
                sawInline_ = inInline_ = true;
            }
        } else if (inInline_ && ((depth_ == 6 && name == "t") || (depth_ == 6 && name == "r"))) {
            // Inline text stands either directly in <t> or in runs, where the <t> lies one level
            // deeper and is picked up by the branch for depth 7.
            if (name == "r") {
                inRun_ = true;
                runHasText_ = false;
            } else {
                captureInline_ = true;
            }
        } else if (inRun_ && depth_ == 7 && name == "t" && !runHasText_) {
            runHasText_ = captureInline_ = true;
        }
        return true;
    }

    bool EndElement(std::string_view name, std::string& problem) override {
        // Keeps the depth of the element being closed, while depth_ already holds that of its
        // parent.
        const std::size_t depth = depth_--;
        captureValue_ = captureInline_ = false;
        if (depth == 2 && name == "sheetData")
            inData_ = false;
        else if (depth == 3 && inRow_)
            inRow_ = false;
        else if (depth == 4 && inCell_)
            return EndCell(problem);
        else if (depth == 5 && inInline_ && name == "is")
            inInline_ = false;
        else if (depth == 6 && inRun_ && name == "r")
            inRun_ = false;
        return true;
    }

    bool Text(std::string_view text, std::string& problem) override {
        std::string& target = captureValue_ ? value_ : inlineText_;
        if (!captureValue_ && !captureInline_)
            return true;
        if (target.size() + text.size() > kMaxText)
            return TooLong(problem);
        target += text;
        return true;
    }

    // To be called once the part has been parsed. An empty <sheetData> is accepted as a sheet
    // without cells, and only its absence is an error.
    bool Finish(std::string& problem) {
        if (!sawData_) {
            problem = "not a worksheet (no <sheetData>)";
            return false;
        }
        return true;
    }

private:
    bool StartRow(const XmlAttributes& attributes, std::string& problem) {
        // The row number is optional in the file. Without it the row follows the previous one, so
        // after row 5 the index is 5, which is row 6.
        std::size_t row = nextRow_;
        if (const std::string* r = Find(attributes, "r"); r && !ParseRowNumber(*r, row)) {
            problem = "invalid row number '" + *r + "'";
            return false;
        }
        if (row + 1 < nextRow_) { // the same row twice is harmless; an earlier one is out of order
            problem = "row " + std::to_string(row + 1) + " comes after row " + std::to_string(nextRow_);
            return false;
        }
        // The headers are complete once a row below the first begins, so this is the earliest
        // moment to choose columns. If row 1 is absent, the choice is made without headers.
        if (row > 0 && !selected_)
            Select();
        row_ = row;
        nextRow_ = row + 1;
        // Cells without a reference count from the first column again in each row. If a row is
        // repeated, its cells overwrite those at the same positions.
        nextColumn_ = 0;
        inRow_ = true;
        return true;
    }

    bool StartCell(const XmlAttributes& attributes, std::string& problem) {
        std::size_t cellRow = row_, column = nextColumn_;
        reference_.clear();
        if (const std::string* r = Find(attributes, "r")) {
            reference_ = *r;
            if (!ParseReference(*r, cellRow, column)) {
                problem = "invalid cell reference '" + *r + "'";
                return false;
            }
        } else if (column >= kMaxColumns) {
            problem = "a cell right of column XFD in row " + std::to_string(row_ + 1);
            return false;
        }
        // The reference repeats the row number, and a cell of another row would otherwise be
        // stored in the wrong place.
        if (cellRow != row_) {
            problem = "cell " + reference_ + " lies outside row " + std::to_string(row_ + 1);
            return false;
        }
        const std::string* type = Find(attributes, "t");
        // Copied because the attributes belong to this call, while the type is needed in EndCell.
        // A cell without a type holds a number.
        type_ = type ? *type : "n";
        column_ = column;
        nextColumn_ = column + 1;
        value_.clear();
        inlineText_.clear();
        inCell_ = true;
        sawValue_ = sawInline_ = inInline_ = inRun_ = false;
        return true;
    }

    bool EndCell(std::string& problem) {
        inCell_ = false;
        // Unwanted cells are dropped before their value is looked at, so a bad number or string
        // index there does not fail the workbook. Row 1 is exempt because its headers are needed
        // to choose the columns.
        if (row_ > 0 && keep_ && !(column_ < kept_.size() && kept_[column_]))
            return true;
        const std::string where = reference_.empty() ? std::string("?") : reference_;
        Cell cell;
        if (type_ == "inlineStr") {
            if (sawInline_) {
                cell.kind = Cell::Kind::Text;
                cell.text = Unescape(inlineText_);
            }
        } else if (!sawValue_) {
            return true;
        } else if (type_ == "s") {
            std::size_t index = 0;
            const auto result = std::from_chars(value_.data(), value_.data() + value_.size(), index);
            // The index must be a whole number within the list. It is checked before use because
            // it comes straight from the file.
            if (result.ec != std::errc() || result.ptr != value_.data() + value_.size() ||
                index >= shared_.size()) {
                problem = "cell " + where + " refers to shared string '" + value_ + "', which does not exist";
                return false;
            }
            cell.kind = Cell::Kind::Text;
            // Shared strings were unescaped when they were loaded. Doing it again would turn a
            // protected "_x000D_" into a carriage return. The copy is charged to the budget like
            // any other text.
            cell.text = shared_[index];
        } else if (type_ == "str" || type_ == "d") {
            cell.kind = Cell::Kind::Text;
            cell.text = Unescape(value_);
        } else if (type_ == "b") {
            cell.kind = Cell::Kind::Boolean;
            cell.text = value_;
            cell.number = value_ == "1" ? 1 : 0;
        } else if (type_ == "e") {
            cell.kind = Cell::Kind::Error;
            cell.text = value_;
        } else if (type_ == "n") {
            const auto result = std::from_chars(value_.data(), value_.data() + value_.size(), cell.number);
            // The whole value has to be a number, so an empty <v> or "1,5" is an error and not
            // read as 0 or 1.
            if (result.ec != std::errc() || result.ptr != value_.data() + value_.size()) {
                problem = "cell " + where + " holds '" + value_ + "', which is not a number";
                return false;
            }
            cell.kind = Cell::Kind::Number;
            // The text is kept beside the number because names, references and the SAF version are
            // read as text, whatever the kind of cell.
            cell.text = value_;
        } else {
            problem = "unknown cell type '" + type_ + "'";
            return false;
        }
        // Rows and cells are reserved only as far as the budget allows.
        std::size_t cost = cell.text.size();
        // Filling gaps costs memory too. With one row stored, a cell in the third column of row 5
        // is charged for four rows and three cells. A single cell far out in the sheet could
        // otherwise claim a great deal of memory for little input.
        if (sheet_.rows.size() <= row_)
            cost += (row_ + 1 - sheet_.rows.size()) * sizeof(std::vector<Cell>);
        const std::size_t have = sheet_.rows.size() > row_ ? sheet_.rows[row_].size() : 0;
        if (have <= column_)
            cost += (column_ + 1 - have) * sizeof(Cell);
        if (!budget_.Take(cost, problem))
            return false;
        if (sheet_.rows.size() <= row_)
            sheet_.rows.resize(row_ + 1);
        auto& cells = sheet_.rows[row_];
        if (cells.size() <= column_)
            cells.resize(column_ + 1);
        cells[column_] = std::move(cell);
        return true;
    }

    // Marks itself done first, so it runs once per sheet even without a selector, in which case
    // all columns are kept. For the columns 0 and 4, kept_ becomes five entries long with the
    // first and last set.
    void Select() {
        selected_ = true;
        if (!keep_)
            return;
        static const std::vector<Cell> kNoHeaders;
        for (std::size_t column : keep_(sheet_.name, sheet_.rows.empty() ? kNoHeaders : sheet_.rows[0]))
            if (column < kMaxColumns) {
                if (kept_.size() <= column)
                    kept_.resize(column + 1);
                kept_[column] = true;
            }
    }

    // Returns null when the attribute is absent. The pointer leads into the attributes of the
    // current call, so the value has to be copied if it is needed later.
    static const std::string* Find(const XmlAttributes& attributes, std::string_view name) {
        for (const auto& [key, value] : attributes)
            if (key == name)
                return &value;
        return nullptr;
    }

    Sheet& sheet_;
    const std::vector<std::string>& shared_;
    const ColumnSelector& keep_;
    Budget& budget_;
    std::vector<bool> kept_;
    bool selected_ = false;
    std::size_t depth_ = 0;
    bool inData_ = false, sawData_ = false, inRow_ = false, inCell_ = false;
    bool sawValue_ = false, captureValue_ = false, sawInline_ = false, inInline_ = false;
    bool inRun_ = false, runHasText_ = false, captureInline_ = false;
    std::size_t row_ = 0, nextRow_ = 0, column_ = 0, nextColumn_ = 0;
    std::string reference_, type_, value_, inlineText_;
};

} // namespace

// Reads in the order the parts depend on each other. Earlier contents of workbook are untouched
// until the sheet list is reached, and a failure after that leaves the sheets read so far, so the
// result is usable only when this returns true.
bool ReadWorkbook(std::string bytes, Workbook& workbook, std::string& error, const ColumnSelector& keep) {
    Package package;
    Budget budget;
    if (!package.Open(std::move(bytes), error))
        return false;

    XmlElement types;
    if (!package.Xml("[Content_Types].xml", types, error))
        return false;

    std::map<std::string, Relationship> packageRels;
    if (!package.Relationships("", packageRels, error))
        return false;
    std::string workbookPart;
    // Only the tail of the type is compared because the transitional and strict forms of Office
    // Open XML begin this address differently.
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

    // Has to be filled before the first sheet is read, since cells refer to these strings by
    // index. Without a shared strings part it stays empty, and a cell that refers to it is an
    // error.
    std::vector<std::string> shared;
    for (const auto& [id, rel] : bookRels) {
        if (!EndsWith(rel.type, "/sharedStrings"))
            continue;
        SharedStringsReader reader(shared, budget);
        if (!package.Xml(rel.target, reader, error))
            return false;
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
        // Sheets are later looked up by name, and Find would silently ignore the second of two
        // equal ones.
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
        SheetReader reader(sheet, shared, keep, budget);
        std::string problem;
        if (!package.Xml(rel->second.target, reader, error))
            return false;
        if (!reader.Finish(problem)) {
            error = rel->second.target + ": " + problem;
            return false;
        }
        // Moved only after the reader is finished, because the reader writes into this object by
        // reference.
        workbook.sheets.push_back(std::move(sheet));
    }
    return true;
}

namespace {

// The header as SAF importers compare it: units in brackets, blanks, dots, commas and dashes left
// out, letters in lower case ("Cross-section type [-]" and "CROSS SECTION TYPE" give the same).
std::string HeaderKey(std::string_view header) {
    std::string key;
    key.reserve(header.size());
    bool inUnit = false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        // Everything up to the next ']' is dropped. If the bracket is never closed, the rest of
        // the header goes with it.
        if (inUnit) {
            inUnit = c != ']';
            continue;
        }
        if (c == '[') {
            inUnit = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '.' || c == ',' || c == '-')
            continue;
        // A no-break space (U+00A0) is a blank too.
        if (c == '\xC2' && i + 1 < header.size() && header[i + 1] == '\xA0') {
            ++i;
            continue;
        }
        // Only A to Z are lowered. Other letters keep their case, so headers that differ in an
        // accented capital do not match.
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

} // namespace

bool SameHeader(std::string_view header, std::string_view wanted) {
    return HeaderKey(header) == HeaderKey(wanted);
}

// Numbers, booleans and errors count as content. Text counts as blank if nothing but spaces, line
// breaks or no-break spaces is in it.
bool IsBlank(const Cell& cell) {
    if (cell.kind == Cell::Kind::Empty)
        return true;
    if (cell.kind != Cell::Kind::Text)
        return false;
    return Trimmed(cell.text).empty();
}

// Returns a view into the given text, which has to outlive it. Each loop tests both kinds of blank
// on every pass, so mixed sequences are removed completely.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (;;) {
        if (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
        else if (text.starts_with(kNoBreakSpace))
            text.remove_prefix(kNoBreakSpace.size());
        else
            break;
    }
    for (;;) {
        if (!text.empty() && isBlank(text.back()))
            text.remove_suffix(1);
        else if (text.ends_with(kNoBreakSpace))
            text.remove_suffix(kNoBreakSpace.size());
        else
            break;
    }
    return text;
}

bool IsSupportedSafVersion(std::string_view version) {
    // "2.2.0", "2.1", or the number 2.2 of a cell that a writer stored as a number.
    std::size_t major = 0, minor = 0;
    const char* const end = version.data() + version.size();
    auto result = std::from_chars(version.data(), end, major);
    // A major version alone is refused: "2" ends here without a dot.
    if (result.ec != std::errc() || result.ptr == end || *result.ptr != '.')
        return false;
    result = std::from_chars(result.ptr + 1, end, minor);
    if (result.ec != std::errc())
        return false;
    if (result.ptr != end) {
        std::size_t patch = 0;
        if (*result.ptr != '.')
            return false;
        result = std::from_chars(result.ptr + 1, end, patch);
        if (result.ec != std::errc() || result.ptr != end)
            return false;
    }
    // Numbers are compared and not text, so "2.10" has the minor version 10 and not 1.
    return major == kSafMajorVersion && minor <= kSafNewestMinorVersion;
}

namespace {

constexpr std::size_t kMaxWarnings = 100;
constexpr std::size_t kMaxQuoted = 200; // bytes of a name quoted in a warning

// The sheets SummarizeSaf reads and the columns it reads of each.
struct SummarySheet {
    std::string_view name;
    std::vector<std::string_view> columns;
};
// SummaryColumns keeps only these columns below row 1, so whatever LoadTable and CheckReferences
// ask for has to be listed here. A column left out would still be found by its header, but its
// cells would read as empty and its references would go unchecked.
const SummarySheet kSummarySheets[] = {
    {"StructuralMaterial", {"Name"}},
    {"StructuralCrossSection", {"Name", "Material"}},
    {"StructuralPointConnection", {"Name"}},
    {"StructuralCurveMember", {"Name", "Cross section", "Nodes"}},
};

// A table sheet: its header columns and the rows holding a name.
struct Table {
    const Sheet* sheet = nullptr;
    std::size_t nameColumn = 0;
    std::vector<std::size_t> objectRows;

    // Returns the first column whose header matches, or -1. SummaryColumns also takes the first
    // match, and the two must agree, or this would choose a column that was not kept.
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
    // A missing sheet is not an error: the table stays empty, its count is 0, and references into
    // it become warnings. A sheet that exists without a Name column does fail.
    if (!table.sheet)
        return true;
    const std::ptrdiff_t column = table.Column("Name");
    if (column < 0) {
        error = "sheet '" + std::string(name) + "' has no Name column in row 1";
        return false;
    }
    table.nameColumn = static_cast<std::size_t>(column);
    // Starts below the header. Rows without a name are not counted as objects, and their
    // references are not checked.
    for (std::size_t row = 1; row < table.sheet->rows.size(); ++row)
        if (!IsBlank(table.sheet->At(row, table.nameColumn)))
            table.objectRows.push_back(row);
    return true;
}

// Equal names merge here, so the set can be smaller than the number of objects reported. For a
// missing sheet objectRows is empty and the null sheet pointer is not touched.
std::set<std::string> Names(const Table& table) {
    std::set<std::string> names;
    for (std::size_t row : table.objectRows)
        names.insert(std::string(Trimmed(table.sheet->At(row, table.nameColumn).text)));
    return names;
}

// Checks that each named reference of `column` resolves in `targets`; lists are split at ';'.
void CheckReferences(const Table& table, std::string_view column, const std::set<std::string>& targets,
                     std::string_view what, std::vector<std::string>& warnings,
                     std::size_t& warningsLeftOut) {
    const std::ptrdiff_t c = table.Column(column);
    if (c < 0)
        return;
    for (std::size_t row : table.objectRows) {
        const std::string& text = table.Text(row, c);
        std::size_t start = 0;
        // Runs once more after the last ';', so "N1; N2;" gives "N1", "N2" and an empty item,
        // which is skipped below.
        while (start <= text.size() && !text.empty()) {
            std::size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view item = Trimmed(std::string_view(text).substr(start, end - start));
            if (!item.empty() && !targets.contains(std::string(item))) {
                // The limit covers the whole summary, since each call adds to the same list. With
                // 103 unresolved references, 100 are listed and 3 counted as left out.
                if (warnings.size() == kMaxWarnings) {
                    ++warningsLeftOut;
                } else {
                    const bool cut = item.size() > kMaxQuoted;
                    warnings.push_back(table.sheet->name + " row " + std::to_string(row + 1) + ": " +
                                       std::string(what) + " '" + std::string(item.substr(0, kMaxQuoted)) +
                                       (cut ? "...'" : "'") + " is not defined");
                }
            }
            start = end + 1;
        }
    }
}

// The first row whose column A matches wins, compared as loosely as headers. Null means there is
// no such row. If the row has no column B, the result is the empty cell of At, so callers also
// test IsBlank.
const Cell* PropertyValue(const Sheet& sheet, std::string_view property) {
    for (std::size_t row = 0; row < sheet.rows.size(); ++row)
        if (SameHeader(sheet.At(row, 0).text, property))
            return &sheet.At(row, 1);
    return nullptr;
}

} // namespace

std::vector<std::size_t> SummaryColumns(std::string_view sheet, const std::vector<Cell>& headers) {
    // This sheet lists one property per row and has no table header, so the columns are fixed.
    // PropertyValue reads exactly these two.
    if (sheet == "Model")
        return {0, 1}; // property, value
    std::vector<std::size_t> columns;
    for (const SummarySheet& wanted : kSummarySheets) {
        if (wanted.name != sheet)
            continue;
        for (std::string_view header : wanted.columns)
            for (std::size_t c = 0; c < headers.size(); ++c)
                if (headers[c].kind == Cell::Kind::Text && SameHeader(headers[c].text, header)) {
                    columns.push_back(c);
                    // Stops at the first match, as Table::Column does.
                    break;
                }
    }
    return columns;
}

// Checks in order that the workbook is an SAF model of a version it can read, then counts objects,
// then looks at references. On failure summary may be partly filled, for instance with the sheet
// names.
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
    // A row that is there but holds no version is treated like a missing one.
    if (!version || IsBlank(*version)) {
        error = "not an SAF workbook: sheet 'Model' has no 'SAF Version' row";
        return false;
    }
    summary.safVersion = std::string(Trimmed(version->text));
    if (!IsSupportedSafVersion(summary.safVersion)) {
        const bool cut = summary.safVersion.size() > kMaxQuoted;
        // The range is written out in this text, so it has to change together with
        // kSafMajorVersion and kSafNewestMinorVersion.
        error = "an SAF workbook of version '" + summary.safVersion.substr(0, kMaxQuoted) +
                (cut ? "..." : "") + "', which this program does not read (it reads SAF 2.0 to 2.2)";
        return false;
    }
    if (const Cell* source = PropertyValue(*model, "Source application"); source && !IsBlank(*source))
        summary.translator = source->text;

    // All four tables are loaded before any reference is checked, because each check needs the
    // names of another table.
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

    std::size_t leftOut = 0;
    CheckReferences(sections, "Material", Names(materials), "material", summary.warnings, leftOut);
    CheckReferences(members, "Cross section", Names(sections), "cross-section", summary.warnings, leftOut);
    CheckReferences(members, "Nodes", Names(nodes), "node", summary.warnings, leftOut);
    // Added after all three checks so that it gives their joint total. It comes on top of the
    // limit, so the list can hold 101 entries.
    if (leftOut > 0)
        summary.warnings.push_back("and " + std::to_string(leftOut) +
                                   " more references that are not defined");
    return true;
}

} // namespace TriqEngineer
