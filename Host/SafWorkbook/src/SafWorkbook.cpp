/*
 * Turns a structural model into a spreadsheet package, either as bytes or as a file. Both entry
 * points check their arguments and then run the same writer with a different ZipOutput. The writer
 * adds the fixed parts and then six worksheets, row by row. Text cells hold indexes into one
 * shared string table, so that table can be written only after the last sheet. Part names, sheet
 * numbers and relationship ids are built in separate functions and must agree. The file variant
 * fills a temporary file beside the target and commits it once it is complete.
 */
#include "SafWorkbook/SafWorkbook.hpp"
#include "Triq/AtomicFile.hpp"
#include "Triq/Utf.hpp"

#include "Internal.hpp"
#include "ZipWriter.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unordered_map>

namespace SafWorkbook {

namespace {

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r: prefix in the workbook part, and as the stem of the
// relationship types, to which "/worksheet" or "/styles" is added.
constexpr std::string_view kRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Copies the UTF-8 bytes of the path into a plain string, so error messages stay UTF-8 whatever
// encoding the platform uses for paths.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes the code as four hex digits, highest first: the shifts 12, 8, 4 and 0 turn 0x1F into
// "_x001F_". Codes above 0xFFFF would lose their upper digits.
void AppendHexEscape(std::string& out, unsigned code) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(code >> shift) & 0xF];
    out += '_';
}

// Text content for XML (valid UTF-8 expected). Characters that XML 1.0 cannot hold are written as
// the spreadsheet escape _xHHHH_; a literal "_xHHHH_" in the text gets its underscore escaped so
// that readers do not decode it. CR is a character reference, since parsers turn a raw CR into LF.
void AppendXmlText(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += "&quot;";
            continue;
        case '\r':
            out += "&#13;";
            continue;
        case '\t':
        case '\n':
            out += c;
            continue;
        case '_':
            // The bound makes index i + 6, the closing underscore, readable. Only the first
            // underscore is replaced and the rest follows as normal text, so "_x0041_" becomes
            // "_x005F_x0041_", which a reader decodes back to "_x0041_".
            if (i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
                IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
                AppendHexEscape(out, '_');
                continue;
            }
            break;
        default:
            break;
        }
        // Tab, LF and CR have been dealt with in the switch, so these are the control characters
        // that XML 1.0 excludes.
        if (byte < 0x20) {
            AppendHexEscape(out, byte);
            continue;
        }
        // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not XML characters either.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
             static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            AppendHexEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            // Skips the two remaining bytes of the sequence; the loop steps over the first.
            i += 2;
            continue;
        }
        out += c;
    }
}

// Without xml:space="preserve" a reader may trim or fold white space in a text. Single spaces
// between words do not need it, so the attribute is left out for ordinary names.
bool NeedsSpacePreserve(std::string_view text) {
    if (text.empty())
        return false;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return isSpace(text.front()) || isSpace(text.back()) ||
           text.find_first_of("\t\n\r") != std::string_view::npos;
}

// Column letters from an index that starts at 0. The letters have no zero digit, hence the shift
// by one before each division: 0 gives "A" and 25 gives "Z", while 26 becomes 27, yields "A" with
// 1 left over, and then "A" again, which makes "AA".
std::string ColumnName(std::size_t column) {
    std::string name;
    ++column;
    while (column > 0) {
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return name;
}

// True only for digits that survive being stored as a number. A double holds 15 decimal digits
// exactly, so longer codes stay text, and so do codes with a leading zero, which would be lost:
// "12" and "0" pass, "012" and "-5" do not.
bool IsInteger(std::string_view text) {
    if (text.empty() || text.size() > 15)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.size() == 1 || text[0] != '0';
}

// Rows are handed to the compressor in pieces of about this size, so a sheet never sits whole in
// memory.
constexpr std::size_t kSheetChunk = 64 * 1024;

// The shared string table. Most texts of a model are names that occur once, so the table is built
// for many distinct strings: the texts one after another in one buffer, and an open-addressing
// index of 8-byte slots (a part of the hash and the string's number), which keeps lookups to about
// one cache miss when the table outgrows the cache.
class SharedStrings {
public:
    // Returns the index of the text in the table and adds it when it is new. Each call counts as a
    // reference, also for a known text, because the part states both totals.
    std::size_t Add(std::string_view text) {
        ++references_;
        // Keeps at least half of the slots free, so the search below always meets a free slot and
        // ends. It must run before the hash is masked, because the table starts with no slots at
        // all.
        if ((ends_.size() + 1) * 2 > slots_.size())
            Grow();
        const std::size_t hash = std::hash<std::string_view>{}(text);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        // The mask replaces a division and works because the number of slots is a power of two. A
        // taken slot sends the search to the next one, wrapping at the end.
        for (std::size_t slot = hash & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            Slot& entry = slots_[slot];
            if (entry.number == 0) {
                texts_ += text;
                ends_.push_back(texts_.size());
                entry = {tag, static_cast<std::uint32_t>(ends_.size())};
                return ends_.size() - 1;
            }
            // The tag rules out most other strings without touching their text; equal tags can
            // still belong to different texts, so the comparison decides.
            if (entry.tag == tag && Text(entry.number - 1) == text)
                return entry.number - 1;
        }
    }

    // The part, written into the archive in pieces.
    void Write(Detail::ZipWriter& zip) const {
        // Call this once all cells are written: the head of the part states the totals, and a text
        // added later would be missing. The strings go out in index order, since a cell refers to
        // its text by position.
        zip.Begin("xl/sharedStrings.xml");
        std::string xml(kXmlDeclaration);
        xml += "<sst xmlns=\"";
        xml += kMainNamespace;
        xml += "\" count=\"" + std::to_string(references_) + "\" uniqueCount=\"" +
               std::to_string(ends_.size()) + "\">";
        for (std::size_t i = 0; i < ends_.size(); ++i) {
            const std::string_view text = Text(i);
            xml += NeedsSpacePreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
            AppendXmlText(xml, text);
            xml += "</t></si>";
            if (xml.size() >= kSheetChunk) {
                zip.Write(xml);
                xml.clear();
            }
        }
        xml += "</sst>";
        zip.Write(xml);
        zip.End();
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t number = 0; // the string's index + 1; 0 for a free slot
    };

    // The end of the previous text is the start of this one. The view points into texts_ and is
    // valid only until the next text is added.
    std::string_view Text(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(texts_).substr(begin, ends_[index] - begin);
    }

    // Starts at 1024 slots and doubles, which keeps the count a power of two. Entries are placed
    // again by their full hash because the mask has changed; their numbers stay, so indexes
    // already written into cells remain right. No texts are compared, as the entries are known to
    // be distinct.
    void Grow() {
        std::vector<Slot> grown(std::max<std::size_t>(1024, slots_.size() * 2));
        for (const Slot& entry : slots_) {
            if (entry.number == 0)
                continue;
            std::size_t slot = std::hash<std::string_view>{}(Text(entry.number - 1)) & (grown.size() - 1);
            while (grown[slot].number != 0)
                slot = (slot + 1) & (grown.size() - 1);
            grown[slot] = entry;
        }
        slots_ = std::move(grown);
    }

    std::string texts_;
    std::vector<std::size_t> ends_;
    std::vector<Slot> slots_;
    std::size_t references_ = 0;
};

// Deflate level 1, by measurement on the 1000x model (bench/WorkbookBench): it writes in less than
// half the time of zlib's default level 6 (450 against 1070 ms) for a file a third larger (6.6
// against 4.9 MB, stored it is 47 MB), and reading it takes the same time. The save runs while the
// user waits; the file is read once.
constexpr int kCompressionLevel = 1;
// One worksheet, written into the archive row by row: cells left to right, absent values leave
// their cell out. Its size is declared first, as the head of the part names it.
class Sheet {
public:
    // Opens the part, so the part before it must have been closed. `part` counts from 1 and gives
    // the name that the content types and the relationships list. For 5 rows and 2 columns the
    // dimension is "A1:B5"; with no rows, as for a project without data, it stays "A1".
    Sheet(Detail::ZipWriter& zip, SharedStrings& strings, std::size_t part, std::size_t rows,
          std::size_t columns)
        : zip_(zip), strings_(strings), rows_(rows), columns_(columns) {
        zip_.Begin("xl/worksheets/sheet" + std::to_string(part) + ".xml");
        buffer_ = kXmlDeclaration;
        buffer_ += "<worksheet xmlns=\"";
        buffer_ += kMainNamespace;
        buffer_ += "\"><dimension ref=\"A1";
        if (rows_ > 0 && columns_ > 0)
            buffer_ += ":" + ColumnName(columns_ - 1) + std::to_string(rows_);
        buffer_ += "\"/><sheetData>";
    }

    // Closes the previous row first, so callers only ever start rows. Row numbers begin at 1, as
    // cell references need.
    Sheet& Row() {
        CloseRow();
        ++row_;
        column_ = 0;
        buffer_ += "<row r=\"" + std::to_string(row_) + "\">";
        open_ = true;
        return *this;
    }
    // An empty text leaves its cell out and does not enter the shared strings, but the column
    // still advances.
    Sheet& Text(std::string_view text) {
        if (text.empty())
            return Blank();
        Cell(" t=\"s\"", std::to_string(strings_.Add(text)));
        return *this;
    }
    Sheet& Number(double value) {
        Cell("", Detail::FormatNumber(value));
        return *this;
    }
    Sheet& Number(const std::optional<double>& value) { return value ? Number(*value) : Blank(); }
    // Codes such as a form code are numbers in the format when they look like one.
    Sheet& Code(std::string_view text) {
        if (IsInteger(text)) {
            Cell("", std::string(text));
            return *this;
        }
        return Text(text);
    }
    Sheet& Blank() {
        ++column_;
        return *this;
    }

    // False when the archive failed, or the rows written are not the size declared.
    bool Close(std::string& error) {
        CloseRow();
        buffer_ += "</sheetData></worksheet>";
        // maxColumn_ counts written cells, not blanks, so the last declared column needs a filled
        // cell in at least one row. In the tables the header row provides it. The check catches a
        // row count or a column list that no longer fits the function filling the sheet.
        if (row_ != rows_ || maxColumn_ != (rows_ > 0 ? columns_ : 0)) {
            error = "internal: a sheet of " + std::to_string(row_) + " rows and " +
                    std::to_string(maxColumn_) + " columns was declared with " + std::to_string(rows_) +
                    " and " + std::to_string(columns_);
            return false;
        }
        return zip_.Write(buffer_) && zip_.End();
    }

private:
    // Writes the cell at the current row and column. With t="s" the value is an index into the
    // shared strings; without it the value is the number itself.
    void Cell(std::string_view typeAttribute, const std::string& value) {
        buffer_ += "<c r=\"" + ColumnName(column_) + std::to_string(row_) + "\"";
        buffer_ += typeAttribute;
        buffer_ += "><v>" + value + "</v></c>";
        ++column_;
        if (column_ > maxColumn_)
            maxColumn_ = column_;
    }
    void CloseRow() {
        if (open_)
            buffer_ += "</row>";
        open_ = false;
        // Tested between rows, so the buffer holds at most about one chunk and one row. clear
        // keeps the memory for the next piece.
        if (buffer_.size() >= kSheetChunk) {
            zip_.Write(buffer_);
            buffer_.clear();
        }
    }

    Detail::ZipWriter& zip_;
    SharedStrings& strings_;
    std::string buffer_;
    std::size_t rows_;
    std::size_t columns_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    std::size_t maxColumn_ = 0;
    bool open_ = false;
};

template <std::size_t N>
void HeaderRow(Sheet& sheet, const std::array<std::string_view, N>& columns) {
    sheet.Row();
    for (std::string_view column : columns)
        sheet.Text(column);
}

void PropertyRow(Sheet& sheet, std::string_view name, std::string_view value) {
    sheet.Row().Text(name).Text(value);
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += "; ";
        text += name;
    }
    return text;
}

std::string JoinNumbers(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        if (!text.empty())
            text += "; ";
        text += Detail::FormatNumber(value);
    }
    return text;
}

// Must equal the number of PropertyRow calls in WriteModelSheet; otherwise Sheet::Close refuses
// the sheet.
constexpr std::size_t kModelSheetRows = 7;

void WriteModelSheet(Sheet& sheet, const StructuralModel& model, std::string_view translator) {
    PropertyRow(sheet, "SAF Version", kSafVersion);
    PropertyRow(sheet, "Global coordinate system", "Z vertical");
    PropertyRow(sheet, "LCS of cross-section", "ZYX");
    PropertyRow(sheet, "System of units", "Metric");
    // An empty national code still writes the row with its name, so the sheet keeps its seven
    // rows.
    PropertyRow(sheet, "National code", model.nationalCode);
    PropertyRow(sheet, kSourceTypeRow, kSourceType);
    PropertyRow(sheet, kSourceApplicationRow, translator);
}

// Leaves out the row of an empty field. WriteWorkbook counts the filled fields beforehand over the
// same eight members, so a field added here must be added there as well.
void WriteProjectSheet(Sheet& sheet, const ProjectInfo& project) {
    const std::pair<std::string_view, const std::string*> rows[] = {{"Name", &project.name},
                                                                    {"Description", &project.description},
                                                                    {"Project nr", &project.projectNumber},
                                                                    {"Created", &project.created},
                                                                    {"Last update", &project.lastUpdate},
                                                                    {"Status", &project.status},
                                                                    {"Location", &project.location},
                                                                    {"Id", &project.id}};
    for (const auto& [name, value] : rows)
        if (!value->empty())
            PropertyRow(sheet, name, *value);
}

// The header fixes the width of the sheet, so the calls for a row must follow the order of the
// column list, with a Blank for each column the model has no value for. The same holds for the
// other tables.
void WriteMaterials(Sheet& sheet, const std::vector<Material>& materials) {
    HeaderRow(sheet, kMaterialColumns);
    for (const Material& m : materials)
        Detail::WriteMaterialValues(sheet.Row(), m)
            .Blank() // design properties
            .Text(m.id);
}

void WriteCrossSections(Sheet& sheet, const std::vector<CrossSection>& sections) {
    HeaderRow(sheet, kCrossSectionColumns);
    for (const CrossSection& s : sections) {
        sheet.Row().Text(s.name).Text(s.material).Text(ToString(s.type)).Text(s.shape);
        // A single parameter is written as a number cell. Several become one text, such as "300;
        // 500", and none gives an empty text and so no cell.
        if (s.parametersMm.size() == 1)
            sheet.Number(s.parametersMm.front());
        else
            sheet.Text(JoinNumbers(s.parametersMm));
        sheet.Text(s.profile).Code(s.formCode).Code(s.descriptionId);
        Detail::WriteSectionValues(sheet, s).Text(s.id);
    }
}

void WritePointConnections(Sheet& sheet, const std::vector<PointConnection>& nodes) {
    HeaderRow(sheet, kPointConnectionColumns);
    for (const PointConnection& n : nodes)
        sheet.Row().Text(n.name).Number(n.x).Number(n.y).Number(n.z).Text(n.id);
}

void WriteCurveMembers(Sheet& sheet, const StructuralModel& model) {
    HeaderRow(sheet, kCurveMemberColumns);
    // The keys are views of the names inside the model, which must not change while the map is in
    // use. Should a name occur twice, the first node is kept.
    std::unordered_map<std::string_view, const PointConnection*> nodes;
    for (const PointConnection& n : model.nodes)
        nodes.emplace(n.name, &n);
    for (const CurveMember& m : model.members) {
        double length = 0;
        std::string segments;
        // Adds up the straight distances between neighbouring nodes, in the unit of the
        // coordinates. Nodes at (0,0,0), (3,4,0) and (3,4,5) give 5 + 5 = 10 and "Line; Line".
        // Starting at 1 keeps k - 1 in range and gives 0 for fewer than two nodes.
        for (std::size_t k = 1; k < m.nodes.size(); ++k) {
            // at throws for a name that the map lacks, so each node named by a member has to exist
            // in the model before this runs.
            const PointConnection& a = *nodes.at(m.nodes[k - 1]);
            const PointConnection& b = *nodes.at(m.nodes[k]);
            length +=
                std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
            segments += segments.empty() ? "Line" : "; Line";
        }
        sheet.Row()
            .Text(m.name)
            .Text(ToString(m.type))
            .Text(m.crossSection)
            .Blank() // arbitrary definition
            .Text(JoinNames(m.nodes))
            .Text(segments)
            .Blank() // internal nodes
            .Number(length)
            .Blank(); // geometrical shape
        Detail::WriteMemberAxes(sheet, m)
            .Blank() // structural eccentricities
            .Blank()
            .Blank()
            .Blank();
        Detail::WriteMemberAnalysis(sheet, m)
            .Blank() // color
            .Blank() // parent id
            .Text(m.id);
    }
}

// Lists the type of each part by its absolute name. A part added in WriteWorkbook that is not
// plain XML for the Default entry needs its own Override here.
std::string ContentTypesXml(std::size_t sheets) {
    std::string xml(kXmlDeclaration);
    xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i)
        xml += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
               ".xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    xml += "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/sharedStrings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
           "</Types>";
    return xml;
}

// The entry point of the package: readers find the workbook part through this relationship.
std::string PackageRelationshipsXml() {
    std::string xml(kXmlDeclaration);
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"";
    xml += kRelationshipType;
    xml += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    return xml;
}

// Sheet i gets the relationship id i + 1, and WorkbookRelationshipsXml must give the same id to
// the same sheet. The names stand in attributes, which is one reason why AppendXmlText escapes
// quotes.
std::string WorkbookXml(const std::vector<std::string_view>& sheets) {
    std::string xml(kXmlDeclaration);
    xml += "<workbook xmlns=\"";
    xml += kMainNamespace;
    xml += "\" xmlns:r=\"";
    xml += kRelationshipType;
    xml += "\"><sheets>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        xml += "<sheet name=\"";
        AppendXmlText(xml, sheets[i]);
        xml += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    }
    xml += "</sheets></workbook>";
    return xml;
}

// Ids 1 to N belong to the sheets, the next two to the styles and the shared strings: with six
// sheets, rId7 and rId8. Targets are relative to the folder of the workbook part.
std::string WorkbookRelationshipsXml(std::size_t sheets) {
    std::string xml(kXmlDeclaration);
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    auto add = [&](std::size_t id, std::string_view type, const std::string& target) {
        xml += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
        xml += kRelationshipType;
        xml += "/";
        xml += type;
        xml += "\" Target=\"" + target + "\"/>";
    };
    for (std::size_t i = 1; i <= sheets; ++i)
        add(i, "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
    add(sheets + 1, "styles", "styles.xml");
    add(sheets + 2, "sharedStrings", "sharedStrings.xml");
    xml += "</Relationships>";
    return xml;
}

// The cells name no style, so they all use the first entry of cellXfs. That entry refers to font,
// fill and border 0, which must therefore exist.
std::string StylesXml() {
    std::string xml(kXmlDeclaration);
    xml += "<styleSheet xmlns=\"";
    xml += kMainNamespace;
    // Readers expect the two fills Excel always writes; an empty <fill/> breaks openpyxl.
    xml += "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
    return xml;
}

// Runs before any output is made. The translator name needs its own test because it ends up in a
// cell without being part of the model.
bool CheckArguments(const StructuralModel& model, const std::string& translatorNameUtf8, std::string& error) {
    if (!ValidateModel(model, error))
        return false;
    if (!Triq::IsValidUtf8(translatorNameUtf8)) {
        error = "the translator name is not valid UTF-8";
        return false;
    }
    return true;
}

// The package, part after part, for arguments that CheckArguments accepted.
bool WriteWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8,
                   Detail::ZipOutput& output, std::string& error) {
    const std::vector<std::string_view> names = {"Model",
                                                 "Project",
                                                 "StructuralMaterial",
                                                 "StructuralCrossSection",
                                                 "StructuralPointConnection",
                                                 "StructuralCurveMember"};
    Detail::ZipWriter zip(output, kCompressionLevel);
    zip.Add("[Content_Types].xml", ContentTypesXml(names.size()));
    zip.Add("_rels/.rels", PackageRelationshipsXml());
    zip.Add("xl/workbook.xml", WorkbookXml(names));
    zip.Add("xl/_rels/workbook.xml.rels", WorkbookRelationshipsXml(names.size()));
    zip.Add("xl/styles.xml", StylesXml());

    // One sheet at a time; only the shared strings stay until the end.
    SharedStrings strings;
    std::size_t part = 0;
    std::string sheetError;
    // Numbers the parts in the order of the calls below, which has to match `names`, since the
    // workbook links name and part by position.
    auto sheet = [&](std::size_t rows, std::size_t columns, auto write) {
        Sheet current(zip, strings, ++part, rows, columns);
        write(current);
        return current.Close(sheetError);
    };
    const ProjectInfo& project = model.project;
    std::size_t projectRows = 0;
    for (const std::string* value :
         {&project.name, &project.description, &project.projectNumber, &project.created, &project.lastUpdate,
          &project.status, &project.location, &project.id})
        projectRows += value->empty() ? 0 : 1;
    // The && stops at the first sheet that fails, so no later sheet is started.
    const bool written =
        sheet(kModelSheetRows, 2, [&](Sheet& s) { WriteModelSheet(s, model, translatorNameUtf8); }) &&
        sheet(projectRows, 2, [&](Sheet& s) { WriteProjectSheet(s, project); }) &&
        sheet(1 + model.materials.size(), kMaterialColumns.size(),
              [&](Sheet& s) { WriteMaterials(s, model.materials); }) &&
        sheet(1 + model.crossSections.size(), kCrossSectionColumns.size(),
              [&](Sheet& s) { WriteCrossSections(s, model.crossSections); }) &&
        sheet(1 + model.nodes.size(), kPointConnectionColumns.size(),
              [&](Sheet& s) { WritePointConnections(s, model.nodes); }) &&
        sheet(1 + model.members.size(), kCurveMemberColumns.size(),
              [&](Sheet& s) { WriteCurveMembers(s, model); });
    // Only a wrong sheet size fills sheetError. When the archive itself failed, the text is empty
    // and the code goes on to Finish, whose result and message are returned.
    if (!written && !sheetError.empty()) {
        error = sheetError;
        return false;
    }
    strings.Write(zip);
    return zip.Finish(error);
}

// Appends to an open file; a local header is completed by writing at its offset.
class FileZipOutput final : public Detail::ZipOutput {
public:
    explicit FileZipOutput(std::ofstream& file) : file_(file) {}
    bool Append(std::string_view bytes) override {
        file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(file_);
    }
    bool Overwrite(std::uint64_t offset, std::string_view bytes) override {
        // Remembers the end and goes back to it, because the next Append writes at the current
        // position.
        const auto end = file_.tellp();
        file_.seekp(static_cast<std::streamoff>(offset));
        file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file_.seekp(end);
        return static_cast<bool>(file_);
    }

private:
    std::ofstream& file_;
};

} // namespace

bool BuildSafWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8, std::string& bytes,
                      std::string& error) {
    // Built in a local string and moved at the end, so `bytes` keeps its old content when
    // something fails.
    std::string built;
    Detail::StringZipOutput output(built);
    if (!CheckArguments(model, translatorNameUtf8, error) ||
        !WriteWorkbook(model, translatorNameUtf8, output, error))
        return false;
    bytes = std::move(built);
    return true;
}

// The target is not touched until the whole package has been written and closed; a failed write
// leaves an existing workbook as it was.
bool WriteSafWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8,
                      const std::filesystem::path& file, std::string& error) {
    if (!CheckArguments(model, translatorNameUtf8, error))
        return false;

    std::error_code ec;
    // The overload with an error code does not throw, and a target that does not exist yet simply
    // counts as no folder.
    if (std::filesystem::is_directory(file, ec)) {
        error = "cannot write '" + PathText(file) + "': it is a folder";
        return false;
    }
    // Beside the target, so that the rename stays on one file system.
    const std::filesystem::path temporary = Triq::TemporaryFileBeside(file);
    {
        // Cleared so that a reason shown below does not stem from some earlier call.
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create '" + PathText(temporary) +
                    "': " + (errno != 0 ? std::strerror(errno) : "the file could not be opened");
            return false;
        }
        // Straight into the file: the package is never whole in memory.
        FileZipOutput output(out);
        std::string problem;
        bool written = WriteWorkbook(model, translatorNameUtf8, output, problem);
        // Pushes the buffered bytes out before the state is read, so that a full disk shows up
        // here. Closing can fail as well, hence the second test after it.
        out.flush();
        written = written && static_cast<bool>(out);
        out.close();
        if (!written || out.fail()) {
            // A failed stream, or a problem without a message of its own, is reported with the
            // path and the system's reason. Other messages, such as a sheet of the wrong size,
            // pass through unchanged.
            error = out.fail() || problem.empty() || problem == "the workbook could not be written"
                        ? "cannot write '" + PathText(temporary) +
                              "': " + (errno != 0 ? std::strerror(errno) : "write failed")
                        : problem;
            // The stream is already closed at this point, which some platforms require before a
            // file can be removed. A failure to remove goes to `ec` and does not replace the
            // message.
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    // Outside the block, so the stream is closed and gone before the file takes the target's name.
    return Triq::CommitTemporaryFile(temporary, file, error);
}

} // namespace SafWorkbook
