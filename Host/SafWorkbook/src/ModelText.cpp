// Text form of a StructuralModel: one record per line, fields separated by tabs.
//
//   SafWorkbookModel  1
//   nationalCode      <code>
//   project           name description number created lastUpdate status location id
//   material          name type subtype quality unitMass E G poisson thermal id
//   section           name material type shape parameters profile formCode descriptionId
//                     A Iy Iz It Iw Wply Wplz id
//   node              name x y z id
//   member            name type crossSection lcs rotation lcsX lcsY lcsZ systemLine
//                     eyBegin ezBegin eyEnd ezEnd layer behaviour id node node...
//   end               <records> <crc32>
//
// Text fields escape backslash, tab, LF and CR; absent numbers are empty fields; parameters are
// numbers separated by spaces. The CRC covers every line before "end", each ended by LF, so a
// project file that turned LF into CRLF still reads.
#include "SafWorkbook/SafWorkbook.hpp"
#include "SafWorkbook/StructuralModel.hpp"

#include "Internal.hpp"

#include <cstdio>
#include <utility>

namespace SafWorkbook {

namespace {

// The first line must hold this word, one tab and the version, and nothing more; ParseModel
// refuses other texts before it looks at a record.
constexpr std::string_view kMagic = "SafWorkbookModel";
// The reader finds fields by position alone, so a change to the order or number of fields in a
// record needs a new number here. The version is compared as text: a header with "01" or "1.0" is
// refused.
constexpr int kFormatVersion = 1;

// Field counts without the record's own keyword. They must match the chains of calls in
// SerializeModel: a section, for example, has 8 fields from name to description id, 7 section
// values and the id, which makes 16.
constexpr std::size_t kProjectFields = 8;
constexpr std::size_t kMaterialFields = 10;
constexpr std::size_t kSectionFields = 16;
constexpr std::size_t kNodeFields = 5;
// Name to behaviour are 15 fields and the id is the sixteenth. The node names come after the id
// because their number is open.
constexpr std::size_t kMemberFixedFields = 16;

// Tab and LF separate fields and lines, so neither may stand raw inside a field. The backslash is
// escaped as well, since a text holding a backslash followed by "t" would otherwise come back as a
// tab. With CR escaped too, a raw CR at the end of a written line can only come from a changed
// line ending, which ParseModel drops.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// Builds one record at the end of a string that the caller owns and must keep alive. The tab goes
// in front of each field except the first, so an instance serves for a single line and End comes
// last. Text and Number chain as the Write templates of Internal.hpp expect, which lets them fill
// text lines and sheet rows alike.
class LineWriter {
public:
    explicit LineWriter(std::string& out) : out_(out) {}

    LineWriter& Text(std::string_view text) {
        Separator();
        AppendEscaped(out_, text);
        return *this;
    }
    LineWriter& Number(double value) {
        Separator();
        out_ += Detail::FormatNumber(value);
        return *this;
    }
    // An absent value still gets its separator, so the fields behind it keep their positions:
    // 7850, absent, 0.3 is written as "7850", two tabs and "0.3".
    LineWriter& Number(const std::optional<double>& value) {
        Separator();
        if (value)
            out_ += Detail::FormatNumber(*value);
        return *this;
    }
    void End() { out_ += '\n'; }

private:
    void Separator() {
        if (!first_)
            out_ += '\t';
        first_ = false;
    }

    std::string& out_;
    bool first_ = true;
};

// Compares with what ToString gives, so reading and writing share one set of names. The match is
// exact, and `result` keeps its value when nothing fits.
template <typename Enum, std::size_t N>
bool ParseEnum(std::string_view text, const Enum (&values)[N], Enum& result) {
    for (Enum value : values)
        if (ToString(value) == text) {
            result = value;
            return true;
        }
    return false;
}

// The values the reader accepts, listed by hand in this and the following arrays. An enumerator
// that is added to its type but not here would be written by SerializeModel and then refused by
// ParseModel as unknown. The first entry is also what Choice returns after a failure.
constexpr MaterialType kMaterialTypes[] = {MaterialType::Concrete, MaterialType::Steel,
                                           MaterialType::Timber,   MaterialType::Aluminium,
                                           MaterialType::Masonry,  MaterialType::Other};
constexpr CrossSectionType kSectionTypes[] = {CrossSectionType::Parametric, CrossSectionType::Manufactured,
                                              CrossSectionType::Compound, CrossSectionType::General};
constexpr CurveMemberType kMemberTypes[] = {CurveMemberType::Beam, CurveMemberType::Column,
                                            CurveMemberType::Unknown};
constexpr LcsDefinition kLcsDefinitions[] = {LcsDefinition::ZByVector, LcsDefinition::YByVector};
constexpr SystemLine kSystemLines[] = {SystemLine::Centre,   SystemLine::Top,        SystemLine::Bottom,
                                       SystemLine::Left,     SystemLine::Right,      SystemLine::TopLeft,
                                       SystemLine::TopRight, SystemLine::BottomLeft, SystemLine::BottomRight};
constexpr AnalysisBehaviour kBehaviours[] = {AnalysisBehaviour::Standard, AnalysisBehaviour::AxialForceOnly,
                                             AnalysisBehaviour::CompressionOnly,
                                             AnalysisBehaviour::TensionOnly};

// Reads the fields of one line; the first failure is kept as the message.
class FieldReader {
public:
    // `start` is the first field to hand out; ParseModel passes 1 to skip the keyword. The fields
    // are taken by value, so the caller's own vector stays usable.
    FieldReader(std::vector<std::string> fields, std::size_t start)
        : fields_(std::move(fields)), next_(start) {}

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // Cannot wrap below zero, because SplitFields gives at least one field and next_ moves only
    // while it is below the size.
    std::size_t Remaining() const { return fields_.size() - next_; }

    // Returns an empty text once an error is set, without moving on. A caller can therefore read a
    // whole record and test Ok once at the end, and the message is still that of the first bad
    // field. `what` serves the message only; the order of the calls decides which field is read.
    std::string Text(std::string_view what) {
        if (!Ok())
            return {};
        if (next_ >= fields_.size()) {
            error_ = std::string("missing field '") + std::string(what) + "'";
            return {};
        }
        return fields_[next_++];
    }
    double Number(std::string_view what) {
        const std::string text = Text(what);
        double value = 0;
        // Ok is tested again because Text may just have failed; without that, "missing field"
        // would be replaced by a message about an empty number.
        if (Ok() && !Detail::ParseNumber(text, value))
            error_ = "field '" + std::string(what) + "' is not a finite number: '" + text + "'";
        return value;
    }
    // An empty field means that the value is absent, the counterpart of LineWriter::Number for an
    // empty optional. "0" is different: it gives a value of zero.
    std::optional<double> OptionalNumber(std::string_view what) {
        const std::string text = Text(what);
        if (!Ok() || text.empty())
            return std::nullopt;
        double value = 0;
        if (!Detail::ParseNumber(text, value))
            error_ = "field '" + std::string(what) + "' is not a finite number: '" + text + "'";
        return value;
    }
    // After a failure the result is only the first value of the list, so it must not be used
    // before Ok has been tested.
    template <typename Enum, std::size_t N>
    Enum Choice(std::string_view what, const Enum (&values)[N]) {
        const std::string text = Text(what);
        Enum result = values[0];
        if (Ok() && !ParseEnum(text, values, result))
            error_ = "field '" + std::string(what) + "' has the unknown value '" + text + "'";
        return result;
    }
    // Reads numbers separated by single spaces from one field; an empty field gives an empty list.
    // For "300 500" the first piece is 0 to 3, the next starts at 4 and ends at the size, 7.
    std::vector<double> Numbers(std::string_view what) {
        const std::string text = Text(what);
        std::vector<double> values;
        std::size_t pos = 0;
        while (Ok() && pos < text.size()) {
            std::size_t end = text.find(' ', pos);
            if (end == std::string::npos)
                end = text.size();
            double value = 0;
            if (!Detail::ParseNumber(std::string_view(text).substr(pos, end - pos), value)) {
                error_ = "field '" + std::string(what) + "' is not a list of numbers: '" + text + "'";
                break;
            }
            values.push_back(value);
            // May end up one past the size, 8 for "300 500", which the loop condition takes as the
            // end.
            pos = end + 1;
        }
        return values;
    }

private:
    std::vector<std::string> fields_;
    std::size_t next_;
    std::string error_;
};

// Splits at tabs and undoes the escapes; false for an unknown escape.
bool SplitFields(std::string_view line, std::vector<std::string>& fields, std::string& error) {
    // Drops the fields of the previous line and leaves one empty field, so fields[0] exists even
    // for a blank line. ParseModel then refuses a blank line between records as an unknown record.
    fields.assign(1, std::string());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\') {
            // A backslash at the very end of the line gets a zero character here, which falls to
            // the default case and is reported instead of reading past the end.
            const char next = i + 1 < line.size() ? line[i + 1] : '\0';
            switch (next) {
            case '\\':
                fields.back() += '\\';
                break;
            case 't':
                fields.back() += '\t';
                break;
            case 'n':
                fields.back() += '\n';
                break;
            case 'r':
                fields.back() += '\r';
                break;
            default:
                // Counts from 1, in bytes, and points at the backslash.
                error = "unknown escape sequence at column " + std::to_string(i + 1);
                return false;
            }
            // Skips the letter of the escape, which the loop would otherwise append as ordinary
            // text.
            ++i;
        } else {
            fields.back() += c;
        }
    }
    return true;
}

// Eight digits and the terminating zero fill the buffer exactly. Leading zeros and upper case
// matter, because the reader compares the end line with this text rather than with a number:
// 0x1A2B becomes "00001A2B".
std::string Hex32(std::uint32_t value) {
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(value));
    return buffer;
}

std::string LineError(std::size_t line, std::string_view message) {
    return "line " + std::to_string(line) + ": " + std::string(message);
}

} // namespace

// Writes the records in a fixed order, though ParseModel accepts them in another order between the
// header and the end line. The model is not validated here, so an invalid one is written as it is
// and fails only when it is read.
std::string SerializeModel(const StructuralModel& model) {
    std::string out;
    out.reserve(128 + 64 * model.nodes.size() + 160 * model.members.size());
    LineWriter(out).Text(kMagic).Number(kFormatVersion).End();
    LineWriter(out).Text("nationalCode").Text(model.nationalCode).End();
    const ProjectInfo& p = model.project;
    LineWriter(out)
        .Text("project")
        .Text(p.name)
        .Text(p.description)
        .Text(p.projectNumber)
        .Text(p.created)
        .Text(p.lastUpdate)
        .Text(p.status)
        .Text(p.location)
        .Text(p.id)
        .End();
    // The temporary LineWriter lives until the end of the whole expression, so the reference that
    // passes through the helper is still valid when End is called.
    for (const Material& m : model.materials)
        Detail::WriteMaterialValues(LineWriter(out).Text("material"), m).Text(m.id).End();
    for (const CrossSection& s : model.crossSections) {
        std::string parameters;
        for (double value : s.parametersMm) {
            if (!parameters.empty())
                parameters += ' ';
            // All parameters share one field, so the record keeps its 16 fields for any number of
            // them. FieldReader::Numbers splits at the same single space.
            parameters += Detail::FormatNumber(value);
        }
        LineWriter line(out);
        line.Text("section")
            .Text(s.name)
            .Text(s.material)
            .Text(ToString(s.type))
            .Text(s.shape)
            .Text(parameters)
            .Text(s.profile)
            .Text(s.formCode)
            .Text(s.descriptionId);
        Detail::WriteSectionValues(line, s).Text(s.id).End();
    }
    for (const PointConnection& n : model.nodes)
        LineWriter(out).Text("node").Text(n.name).Number(n.x).Number(n.y).Number(n.z).Text(n.id).End();
    for (const CurveMember& m : model.members) {
        LineWriter line(out);
        line.Text("member").Text(m.name).Text(ToString(m.type)).Text(m.crossSection);
        Detail::WriteMemberAnalysis(Detail::WriteMemberAxes(line, m), m).Text(m.id);
        for (const std::string& node : m.nodes)
            line.Text(node);
        line.End();
    }
    // The 2 stands for the nationalCode and project records; the header and the end line do not
    // count. One material, one section, two nodes and one member give 7.
    const std::size_t records =
        2 + model.materials.size() + model.crossSections.size() + model.nodes.size() + model.members.size();
    // Must be taken before the end line is appended, since the sum covers the header and the
    // records with their LFs but not the line that carries it.
    const std::uint32_t crc = Crc32(out);
    LineWriter(out).Text("end").Text(std::to_string(records)).Text(Hex32(crc)).End();
    return out;
}

// Collects everything in a local model, so on failure `model` is unchanged and `error` names a
// line. Each line is checked as it is read; that the end line and the two single records are
// present, and that the model as a whole is valid, can only be checked after the last line.
bool ParseModel(std::string_view text, StructuralModel& model, std::string& error) {
    StructuralModel parsed;
    // Line of each object, for naming the line of a fault found after reading.
    std::vector<std::size_t> materialLines, sectionLines, nodeLines, memberLines;
    std::size_t nationalCodeLine = 0, projectLine = 0, records = 0;
    std::uint32_t crc = 0;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    bool ended = false;
    std::vector<std::string> fields;

    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool hasNewline = end != std::string_view::npos;
        if (!hasNewline)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = hasNewline ? end + 1 : end;
        ++lineNumber;
        // Done before the checksum is updated, so that LF and CRLF endings give the same sum.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // Blank lines after the end line are allowed and enter neither the count nor the checksum.
        if (ended) {
            if (!line.empty()) {
                error = LineError(lineNumber, "text after the end line");
                return false;
            }
            continue;
        }
        if (!SplitFields(line, fields, error)) {
            error = LineError(lineNumber, error);
            return false;
        }
        const std::string kind = fields[0];

        if (lineNumber == 1) {
            if (kind != kMagic || fields.size() != 2) {
                error = LineError(1, "not a structural model text (expected the header 'SafWorkbookModel')");
                return false;
            }
            // Tested before any record is read, so that a text of another version is reported as
            // such and not as a wrong field count.
            if (fields[1] != std::to_string(kFormatVersion)) {
                error =
                    LineError(1, "unsupported model text version '" + fields[1] +
                                     "' (this build reads version " + std::to_string(kFormatVersion) + ")");
                return false;
            }
            // Continues the running sum with the line and one LF, so that at the end it can be
            // compared with the sum SerializeModel took over the whole text. The header is summed
            // but not counted as a record.
            crc = Crc32("\n", Crc32(line, crc));
            continue;
        }

        if (kind == "end") {
            if (fields.size() != 3) {
                error = LineError(lineNumber, "the end line needs a record count and a checksum");
                return false;
            }
            // The count comes before the checksum, so a lost or repeated line gets the more
            // telling message.
            if (fields[1] != std::to_string(records)) {
                error = LineError(lineNumber, "the end line counts " + fields[1] + " records but " +
                                                  std::to_string(records) + " were read");
                return false;
            }
            if (fields[2] != Hex32(crc)) {
                error = LineError(lineNumber, "checksum mismatch: the model text was changed or damaged");
                return false;
            }
            ended = true;
            continue;
        }

        crc = Crc32("\n", Crc32(line, crc));
        ++records;
        // Compares the number of fields without the keyword. `exact` is false for members only,
        // whose list of nodes has no fixed length.
        auto check = [&](std::size_t count, bool exact) {
            const std::size_t have = fields.size() - 1;
            if (exact ? have == count : have >= count)
                return true;
            error = LineError(lineNumber, "record '" + kind + "' has " + std::to_string(have) +
                                              " fields, expected " + (exact ? "" : "at least ") +
                                              std::to_string(count));
            return false;
        };
        FieldReader f(fields, 1);

        if (kind == "nationalCode") {
            // Lines count from 1, so 0 means that the record has not been seen yet.
            if (nationalCodeLine != 0) {
                error = LineError(lineNumber, "second nationalCode record (first on line " +
                                                  std::to_string(nationalCodeLine) + ")");
                return false;
            }
            if (!check(1, true))
                return false;
            nationalCodeLine = lineNumber;
            parsed.nationalCode = f.Text("code");
        } else if (kind == "project") {
            if (projectLine != 0) {
                error = LineError(lineNumber, "second project record (first on line " +
                                                  std::to_string(projectLine) + ")");
                return false;
            }
            if (!check(kProjectFields, true))
                return false;
            projectLine = lineNumber;
            ProjectInfo& p = parsed.project;
            p.name = f.Text("name");
            p.description = f.Text("description");
            p.projectNumber = f.Text("project number");
            p.created = f.Text("created");
            p.lastUpdate = f.Text("last update");
            p.status = f.Text("status");
            p.location = f.Text("location");
            p.id = f.Text("id");
        } else if (kind == "material") {
            if (!check(kMaterialFields, true))
                return false;
            Material m;
            m.name = f.Text("name");
            m.type = f.Choice("type", kMaterialTypes);
            m.subtype = f.Text("subtype");
            m.quality = f.Text("quality");
            m.unitMassKgPerM3 = f.OptionalNumber("unit mass");
            m.eModulusMPa = f.OptionalNumber("E modulus");
            m.gModulusMPa = f.OptionalNumber("G modulus");
            m.poissonCoefficient = f.OptionalNumber("Poisson coefficient");
            m.thermalExpansionPerK = f.OptionalNumber("thermal expansion");
            m.id = f.Text("id");
            parsed.materials.push_back(std::move(m));
            // Must grow together with parsed.materials: the index in a Fault is used to look up
            // the line here. The other three kinds of object follow the same rule.
            materialLines.push_back(lineNumber);
        } else if (kind == "section") {
            if (!check(kSectionFields, true))
                return false;
            CrossSection s;
            s.name = f.Text("name");
            s.material = f.Text("material");
            s.type = f.Choice("type", kSectionTypes);
            s.shape = f.Text("shape");
            s.parametersMm = f.Numbers("parameters");
            s.profile = f.Text("profile");
            s.formCode = f.Text("form code");
            s.descriptionId = f.Text("description id");
            s.areaM2 = f.OptionalNumber("A");
            s.iyM4 = f.OptionalNumber("Iy");
            s.izM4 = f.OptionalNumber("Iz");
            s.itM4 = f.OptionalNumber("It");
            s.iwM6 = f.OptionalNumber("Iw");
            s.wplyM3 = f.OptionalNumber("Wply");
            s.wplzM3 = f.OptionalNumber("Wplz");
            s.id = f.Text("id");
            parsed.crossSections.push_back(std::move(s));
            sectionLines.push_back(lineNumber);
        } else if (kind == "node") {
            if (!check(kNodeFields, true))
                return false;
            PointConnection n;
            n.name = f.Text("name");
            n.x = f.Number("x");
            n.y = f.Number("y");
            n.z = f.Number("z");
            n.id = f.Text("id");
            parsed.nodes.push_back(std::move(n));
            nodeLines.push_back(lineNumber);
        } else if (kind == "member") {
            // The 2 demands at least two nodes, so a member line has 18 fields or more after its
            // keyword.
            if (!check(kMemberFixedFields + 2, false))
                return false;
            CurveMember m;
            m.name = f.Text("name");
            m.type = f.Choice("type", kMemberTypes);
            m.crossSection = f.Text("cross-section");
            m.lcs = f.Choice("LCS", kLcsDefinitions);
            m.lcsRotationDeg = f.Number("LCS rotation");
            m.lcsX = f.Number("LCS x");
            m.lcsY = f.Number("LCS y");
            m.lcsZ = f.Number("LCS z");
            m.systemLine = f.Choice("system line", kSystemLines);
            m.eyBeginMm = f.Number("ey begin");
            m.ezBeginMm = f.Number("ez begin");
            m.eyEndMm = f.Number("ey end");
            m.ezEndMm = f.Number("ez end");
            m.layer = f.Text("layer");
            m.behaviour = f.Choice("behaviour", kBehaviours);
            m.id = f.Text("id");
            // Whatever is left after the id is a node name; each pass takes one field, so the loop
            // ends.
            while (f.Ok() && f.Remaining() > 0)
                m.nodes.push_back(f.Text("node"));
            parsed.members.push_back(std::move(m));
            memberLines.push_back(lineNumber);
        } else {
            error = LineError(lineNumber, "unknown record '" + kind + "'");
            return false;
        }
        // The single test for all the reads above. The object may already be in `parsed` with
        // placeholder values, but `parsed` is dropped on this return.
        if (!f.Ok()) {
            error = LineError(lineNumber, f.Error());
            return false;
        }
    }

    if (lineNumber == 0) {
        error = LineError(1, "the model text is empty");
        return false;
    }
    if (!ended) {
        // Names the line where the end line was expected: 4 after three lines that end in LF, but
        // 3 when the third line itself breaks off without one.
        error = LineError(lineNumber + (pos > 0 && text.back() == '\n' ? 1 : 0),
                          "the model text ends without its end line (truncated)");
        return false;
    }
    if (nationalCodeLine == 0 || projectLine == 0) {
        error = LineError(lineNumber, nationalCodeLine == 0 ? "no nationalCode record" : "no project record");
        return false;
    }

    Detail::Fault fault;
    if (!Detail::ValidateModel(parsed, error, fault)) {
        // The line for a fault of the model itself, where the index tells the national code from
        // the project data. For the four kinds of object the switch replaces it.
        std::size_t line = fault.index == 0 ? nationalCodeLine : projectLine;
        switch (fault.kind) {
        case Detail::ObjectKind::Material:
            line = materialLines[fault.index];
            break;
        case Detail::ObjectKind::CrossSection:
            line = sectionLines[fault.index];
            break;
        case Detail::ObjectKind::Node:
            line = nodeLines[fault.index];
            break;
        case Detail::ObjectKind::Member:
            line = memberLines[fault.index];
            break;
        default:
            break;
        }
        error = LineError(line, error);
        return false;
    }
    model = std::move(parsed);
    return true;
}

} // namespace SafWorkbook
