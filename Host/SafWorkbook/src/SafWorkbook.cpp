#include "SafWorkbook/SafWorkbook.hpp"

#include "Internal.hpp"
#include "ZipWriter.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <unordered_map>

namespace SafWorkbook {

namespace {

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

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
            if (i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
                IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
                AppendHexEscape(out, '_');
                continue;
            }
            break;
        default:
            break;
        }
        if (byte < 0x20) {
            AppendHexEscape(out, byte);
            continue;
        }
        // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not XML characters either.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
             static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            AppendHexEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            i += 2;
            continue;
        }
        out += c;
    }
}

bool NeedsSpacePreserve(std::string_view text) {
    if (text.empty())
        return false;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return isSpace(text.front()) || isSpace(text.back()) ||
           text.find_first_of("\t\n\r") != std::string_view::npos;
}

std::string ColumnName(std::size_t column) {
    std::string name;
    ++column;
    while (column > 0) {
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return name;
}

bool IsInteger(std::string_view text) {
    if (text.empty() || text.size() > 15)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.size() == 1 || text[0] != '0';
}

class SharedStrings {
public:
    std::size_t Add(std::string_view text) {
        ++references_;
        auto [it, inserted] = index_.try_emplace(std::string(text), strings_.size());
        if (inserted)
            strings_.push_back(&it->first);
        return it->second;
    }

    std::string Xml() const {
        std::string xml(kXmlDeclaration);
        xml += "<sst xmlns=\"";
        xml += kMainNamespace;
        xml += "\" count=\"" + std::to_string(references_) + "\" uniqueCount=\"" +
               std::to_string(strings_.size()) + "\">";
        for (const std::string* text : strings_) {
            xml += NeedsSpacePreserve(*text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
            AppendXmlText(xml, *text);
            xml += "</t></si>";
        }
        xml += "</sst>";
        return xml;
    }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<const std::string*> strings_;
    std::size_t references_ = 0;
};

// One worksheet: rows of cells, left to right; absent values leave their cell out.
class Sheet {
public:
    Sheet(std::string name, SharedStrings& strings) : name_(std::move(name)), strings_(strings) {}

    const std::string& Name() const { return name_; }

    Sheet& Row() {
        CloseRow();
        ++row_;
        column_ = 0;
        rows_ += "<row r=\"" + std::to_string(row_) + "\">";
        open_ = true;
        return *this;
    }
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

    std::string Xml() {
        CloseRow();
        std::string xml(kXmlDeclaration);
        xml += "<worksheet xmlns=\"";
        xml += kMainNamespace;
        xml += "\"><dimension ref=\"A1";
        if (row_ > 0 && maxColumn_ > 0)
            xml += ":" + ColumnName(maxColumn_ - 1) + std::to_string(row_);
        xml += "\"/><sheetData>";
        xml += rows_;
        xml += "</sheetData></worksheet>";
        return xml;
    }

private:
    void Cell(std::string_view typeAttribute, const std::string& value) {
        rows_ += "<c r=\"" + ColumnName(column_) + std::to_string(row_) + "\"";
        rows_ += typeAttribute;
        rows_ += "><v>" + value + "</v></c>";
        ++column_;
        if (column_ > maxColumn_)
            maxColumn_ = column_;
    }
    void CloseRow() {
        if (open_)
            rows_ += "</row>";
        open_ = false;
    }

    std::string name_;
    SharedStrings& strings_;
    std::string rows_;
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

void WriteModelSheet(Sheet& sheet, const StructuralModel& model, std::string_view translator) {
    PropertyRow(sheet, "SAF Version", kSafVersion);
    PropertyRow(sheet, "Global coordinate system", "Z vertical");
    PropertyRow(sheet, "LCS of cross-section", "ZYX");
    PropertyRow(sheet, "System of units", "Metric");
    PropertyRow(sheet, "National code", model.nationalCode);
    PropertyRow(sheet, kTranslatorRow, translator);
}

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
    std::unordered_map<std::string_view, const PointConnection*> nodes;
    for (const PointConnection& n : model.nodes)
        nodes.emplace(n.name, &n);
    for (const CurveMember& m : model.members) {
        double length = 0;
        std::string segments;
        for (std::size_t k = 1; k < m.nodes.size(); ++k) {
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
        Detail::WriteMemberPlacement(sheet, m)
            .Blank() // color
            .Blank() // parent id
            .Text(m.id);
    }
}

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

std::string PackageRelationshipsXml() {
    std::string xml(kXmlDeclaration);
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"";
    xml += kRelationshipType;
    xml += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    return xml;
}

std::string WorkbookXml(const std::vector<Sheet>& sheets) {
    std::string xml(kXmlDeclaration);
    xml += "<workbook xmlns=\"";
    xml += kMainNamespace;
    xml += "\" xmlns:r=\"";
    xml += kRelationshipType;
    xml += "\"><sheets>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        xml += "<sheet name=\"";
        AppendXmlText(xml, sheets[i].Name());
        xml += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    }
    xml += "</sheets></workbook>";
    return xml;
}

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

} // namespace

bool BuildSafWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8, std::string& bytes,
                      std::string& error) {
    if (!ValidateModel(model, error))
        return false;
    if (!Detail::IsValidUtf8(translatorNameUtf8)) {
        error = "the translator name is not valid UTF-8";
        return false;
    }

    SharedStrings strings;
    std::vector<Sheet> sheets;
    for (const char* name : {"Model", "Project", "StructuralMaterial", "StructuralCrossSection",
                             "StructuralPointConnection", "StructuralCurveMember"})
        sheets.emplace_back(name, strings);
    WriteModelSheet(sheets[0], model, translatorNameUtf8);
    WriteProjectSheet(sheets[1], model.project);
    WriteMaterials(sheets[2], model.materials);
    WriteCrossSections(sheets[3], model.crossSections);
    WritePointConnections(sheets[4], model.nodes);
    WriteCurveMembers(sheets[5], model);

    Detail::ZipWriter zip;
    zip.Add("[Content_Types].xml", ContentTypesXml(sheets.size()));
    zip.Add("_rels/.rels", PackageRelationshipsXml());
    zip.Add("xl/workbook.xml", WorkbookXml(sheets));
    zip.Add("xl/_rels/workbook.xml.rels", WorkbookRelationshipsXml(sheets.size()));
    zip.Add("xl/styles.xml", StylesXml());
    for (std::size_t i = 0; i < sheets.size(); ++i)
        zip.Add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].Xml());
    zip.Add("xl/sharedStrings.xml", strings.Xml());
    return zip.Finish(bytes, error);
}

bool WriteSafWorkbook(const StructuralModel& model, const std::string& translatorNameUtf8,
                      const std::filesystem::path& file, std::string& error) {
    std::string bytes;
    if (!BuildSafWorkbook(model, translatorNameUtf8, bytes, error))
        return false;

    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        error = "cannot write '" + PathText(file) + "': it is a folder";
        return false;
    }
    // Beside the target, so that the rename stays on one file system.
    std::random_device random;
    const std::filesystem::path temporary =
        file.parent_path() /
        (file.filename().native() +
         std::filesystem::path(".tmp" + std::to_string(random()) + std::to_string(random())).native());
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create '" + PathText(temporary) +
                    "': " + (errno != 0 ? std::strerror(errno) : "the file could not be opened");
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        const bool written = static_cast<bool>(out);
        out.close();
        if (!written || out.fail()) {
            error = "cannot write '" + PathText(temporary) +
                    "': " + (errno != 0 ? std::strerror(errno) : "write failed");
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot replace '" + PathText(file) + "': " + ec.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace SafWorkbook
