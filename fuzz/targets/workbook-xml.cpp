// The XML of workbook parts, which mutated zip packages rarely reach intact (their CRC-32 no
// longer matches): the input read as a tree; whole and in pieces, which must give the same; and as
// the sheet and the shared strings of an otherwise sound workbook.
#include "WorkbookReader.hpp"
#include "XmlReader.hpp"
#include "ZipReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Appends the lowest bytes of the value, least significant first, as zip stores numbers:
// 0x04034b50 in 4 bytes becomes 50 4B 03 04. At most 4 bytes may be asked for, as a larger shift
// of a 32-bit value is undefined; higher bits that do not fit are dropped.
void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A zip archive of stored entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string_view>>& entries) {
    // The local entries and the central directory grow side by side, and the directory is appended
    // once the entries are complete.
    std::string archive, directory;
    for (const auto& [name, data] : entries) {
        // Taken before the local header is appended, because the directory record must point at
        // that header's first byte.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        // Computed from the data itself, so the reader's CRC check lets changed XML through to the
        // parser.
        const std::uint32_t crc = TriqEngineer::Crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        // The local header is 30 bytes before the name, and the order and width of its fields are
        // fixed. The size is written twice, as compressed and uncompressed size, which are equal
        // for a stored entry.
        Put(archive, 0x04034b50, 4);
        Put(archive, 20, 2);
        Put(archive, 0, 2); // flags
        Put(archive, 0, 2); // stored
        Put(archive, 0, 4); // time and date
        Put(archive, crc, 4);
        Put(archive, size, 4);
        Put(archive, size, 4);
        Put(archive, static_cast<std::uint32_t>(name.size()), 2);
        Put(archive, 0, 2);
        archive += name;
        archive += data;
        // The directory record repeats these values in 46 bytes before the name; its method, CRC
        // and sizes must agree with the local header.
        Put(directory, 0x02014b50, 4);
        Put(directory, 20, 2);
        Put(directory, 20, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 4);
        Put(directory, crc, 4);
        Put(directory, size, 4);
        Put(directory, size, 4);
        Put(directory, static_cast<std::uint32_t>(name.size()), 2);
        Put(directory, 0, 2); // extra
        Put(directory, 0, 2); // comment
        Put(directory, 0, 2); // disk
        Put(directory, 0, 2); // internal attributes
        Put(directory, 0, 4); // external attributes
        Put(directory, offset, 4);
        directory += name;
    }
    // Must be read before the directory is appended, when the archive's length is still the place
    // where the directory starts.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    // The end record, 22 bytes. The 4 zero bytes after the signature are two 2-byte disk numbers,
    // and the entry count appears twice, for this disk and for the whole archive.
    Put(archive, 0x06054b50, 4);
    Put(archive, 0, 4);
    Put(archive, static_cast<std::uint32_t>(entries.size()), 2);
    Put(archive, static_cast<std::uint32_t>(entries.size()), 2);
    Put(archive, static_cast<std::uint32_t>(directory.size()), 4);
    Put(archive, directoryOffset, 4);
    Put(archive, 0, 2);
    return archive;
}

constexpr std::string_view kTypes =
    R"(<Types><Override PartName="/xl/workbook.xml" ContentType="main"/></Types>)";
constexpr std::string_view kPackageRels =
    R"(<Relationships><Relationship Id="r" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
// The sheet ids m and n have to match the relationship ids in kBookRels, whose targets are
// relative to xl/: model.xml is the archive's xl/model.xml.
constexpr std::string_view kBook =
    R"(<workbook><sheets><sheet name="Model" id="m"/><sheet name="StructuralPointConnection" id="n"/></sheets></workbook>)";
constexpr std::string_view kBookRels =
    R"(<Relationships><Relationship Id="m" Type="x/worksheet" Target="model.xml"/>)"
    R"(<Relationship Id="n" Type="x/worksheet" Target="nodes.xml"/>)"
    R"(<Relationship Id="s" Type="x/sharedStrings" Target="strings.xml"/></Relationships>)";
// The first cell holds an index into the shared strings, so 0 stands for "SAF Version" in
// kStrings; the second carries its text directly.
constexpr std::string_view kModel = R"(<worksheet><sheetData><row><c t="s"><v>0</v></c>)"
                                    R"(<c t="str"><v>2.2.0</v></c></row></sheetData></worksheet>)";
constexpr std::string_view kStrings = R"(<sst><si><t>SAF Version</t></si><si><t>Name</t></si></sst>)";

// Writes down what a document holds; text pieces run together, as their split does not matter.
class Recorder : public TriqEngineer::XmlHandler {
public:
    bool StartElement(std::string_view name, const TriqEngineer::XmlAttributes& attributes,
                      std::string&) override {
        // Each attribute value is preceded by its length, so a value containing spaces or equals
        // signs cannot pass for further attributes: a="x" is recorded as a=1:x.
        record += "<" + std::string(name);
        for (const auto& [key, value] : attributes)
            record += " " + key + "=" + std::to_string(value.size()) + ":" + value;
        record += ">";
        inText = false;
        return true;
    }
    bool EndElement(std::string_view name, std::string&) override {
        record += "</" + std::string(name) + ">";
        inText = false;
        return true;
    }
    bool Text(std::string_view text, std::string&) override {
        // The mark is set only where a run of text begins, so "ab" in one call and "a" then "b" in
        // two leave the same record. Tags end the run.
        if (!inText)
            record += "'";
        record += text;
        inText = true;
        return true;
    }
    std::string record;
    bool inText = false;
};

// The document fed in pieces whose lengths come from its own bytes.
bool ParseInPieces(std::string_view xml, Recorder& recorder) {
    TriqEngineer::XmlStream stream(recorder);
    std::string error;
    std::size_t at = 0, step = 1;
    while (at < xml.size()) {
        const std::size_t length = std::min(xml.size() - at, step);
        if (!stream.Feed(xml.substr(at, length), error))
            return false;
        at += length;
        // The next length is 1 to 17, taken from the last byte fed: after '<', which is 60, it is
        // 1 + 60 % 17 = 10. The same input is thus cut the same way each time. The unsigned cast
        // keeps bytes above 127 from giving a zero or negative length.
        step = 1 + static_cast<unsigned char>(xml[at - 1]) % 17;
    }
    // Only the end of input can show that a document is incomplete, so the verdict waits for
    // Finish; for empty input it is the only call.
    return stream.Finish(error);
}

void Summarize(std::string_view model, std::string_view nodes, std::string_view strings) {
    const std::string archive = StoredZip({{"[Content_Types].xml", kTypes},
                                           {"_rels/.rels", kPackageRels},
                                           {"xl/workbook.xml", kBook},
                                           {"xl/_rels/workbook.xml.rels", kBookRels},
                                           {"xl/model.xml", model},
                                           {"xl/nodes.xml", nodes},
                                           {"xl/strings.xml", strings}});
    TriqEngineer::Workbook workbook;
    std::string error;
    // A workbook that is refused is an ordinary result, and SummarizeSaf is given only one that
    // was read.
    if (!TriqEngineer::ReadWorkbook(archive, workbook, error, TriqEngineer::SummaryColumns))
        return;
    TriqEngineer::SafSummary summary;
    TriqEngineer::SummarizeSaf(workbook, summary, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    TriqEngineer::XmlElement root;
    std::string error;
    TriqEngineer::ParseXml(xml, root, error);
    Recorder whole, pieces;
    const bool wholeRead = TriqEngineer::ParseXml(xml, whole, error);
    // Both ways must agree on whether the document is accepted. The records are compared only for
    // an accepted one, as a refused document may have been recorded up to different points.
    if (ParseInPieces(xml, pieces) != wholeRead || (wholeRead && pieces.record != whole.record))
        std::abort();
    // The input takes the place of the nodes sheet, the model sheet and the shared strings in
    // turn, with sound parts around it.
    Summarize(kModel, xml, kStrings);
    Summarize(xml, kModel, kStrings);
    Summarize(kModel, kModel, xml);
    return 0;
}
