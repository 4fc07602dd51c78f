// The stand-in's readers: inflate, zip, XML and sheet cells.
#include "Inflate.hpp"
#include "WorkbookReader.hpp"
#include "XmlReader.hpp"
#include "ZipReader.hpp"

#include "SafWorkbook/SafWorkbook.hpp"

#include <gtest/gtest.h>

using namespace TriqEngineer;

namespace {

// Two hex digits make one byte, so "4b4c" gives the bytes 0x4B 0x4C. std::stoi throws on a pair
// that does not start with a hex digit; for the constants below that would happen before main,
// outside any test.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    // Testing i + 1 rather than i keeps both digits of a pair inside the text. An odd digit at the
    // end is dropped and an empty text gives no bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Raw deflate streams made by zlib: one with the fixed code, one with a dynamic code.
const std::string kFixed = FromHex("4b4c4a4e44450a19a93939f9101200");
// 30 characters. RejectsDamagedStreams allows one byte less and expects "29 bytes" in the message,
// so this text, kFixed and that message have to change together.
const std::string kFixedText = "abcabcabcabcabcabc hello hello";
// The pieces join into one literal before FromHex runs, so the places where they are split have no
// effect. Decoded, the stream must give exactly what DynamicText builds.
const std::string kDynamic = FromHex(
    "8dd4416ac3301484e1ab045f207e33922c8163e85972804212d2ebd785a2d142e1bd854186597d3fd2fef8feb93c6e8b2dc77eff"
    "3b7cd97279dd96e7f9ff3e6cbfbe8ffd7a3fbf7377ecff63f4318631e663f6318731e7e3d4c76918a7f938f7711ec6793e2e7d5c"
    "86"
    "71998fb73ede86f13a1fd73eae3e5debe3e6d3d9aa2aab8f674344f3f94c190d3ea029a4d12734a5b4e4239a625af6194d39ad04"
    "20"
    "15d4b600a4925a0d402aaa351f12aa8ad58784aac27c480c971381abacaaa00f095545f221a1aac83e2454152500a9aad80290aa"
    "8a"
    "1a805455341f92aaca35f02aaa2acd87a4aa123e248747973e245595c987a4aa32fb9054559600a4aa720b40aa2a6b005255d93e"
    "43"
    "fe02");

// Builds 39 rows whose values cycle through i % 7: row 6 holds 6, row 7 holds 0, row 8 holds 1.
// The text has to stay byte for byte what kDynamic was compressed from, so changing anything here
// calls for a new stream and a new CRC-32 in DecodesEveryBlockType.
std::string DynamicText() {
    std::string text;
    for (int i = 1; i < 40; ++i)
        text += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>" +
                std::to_string(i % 7) + "</v></c></row>";
    return text;
}

// A stored block holding `data`, marked final.
std::string StoredBlock(const std::string& data) {
    // The block header has 16 bits for the length, so `data` may hold at most 65535 bytes.
    const auto n = static_cast<unsigned>(data.size());
    // For "abc" the header is 01 03 00 FC FF: the final bit with block type 0, the length with its
    // low byte first, then the complement of the length in the same order. The tests below patch
    // bytes 0 and 3 and cut after byte 8, so they depend on this five-byte layout.
    std::string block = {'\x01', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8),
                         static_cast<char>(~n & 0xFF), static_cast<char>((~n >> 8) & 0xFF)};
    return block + data;
}

} // namespace

// The streams differ in how the data is coded but share one check, so a new block type needs only
// a new row.
TEST(Inflate, DecodesEveryBlockType) {
    struct Case {
        const char* what;
        std::string stream;
        std::string text;
    };
    // Byte 0 of a stored block holds just the final bit, as type 0 adds nothing to it. Setting it
    // to zero tells the decoder that another block follows, so it must go on to "second" instead
    // of stopping after "first, ".
    std::string notFinal = StoredBlock("first, ");
    notFinal[0] = '\x00';
    const Case cases[] = {
        {"stored", StoredBlock("plain <xml/> bytes"), "plain <xml/> bytes"},
        {"empty stored", StoredBlock(""), ""},
        {"two blocks", notFinal + StoredBlock("second"), "first, second"},
        {"fixed Huffman", kFixed, kFixedText},
        {"dynamic Huffman", kDynamic, DynamicText()},
    };
    for (const Case& c : cases) {
        std::string out, error;
        // The limit is exactly the size of the expected text, which shows that output filling the
        // limit is still accepted. For the empty block that means a limit of 0.
        EXPECT_TRUE(Inflate(c.stream, out, error, c.text.size())) << c.what << ": " << error;
        EXPECT_EQ(out, c.text) << c.what;
    }
    // Separates a changed fixture from a broken decoder: if DynamicText is edited without a new
    // kDynamic, this line fails along with the dynamic case. It also checks Crc32 against a known
    // value.
    EXPECT_EQ(Crc32(DynamicText()), 3177611640u) << "the fixture text is the one zlib compressed";
}

TEST(Inflate, RejectsDamagedStreams) {
    // Byte 3 is the low byte of the complemented length. For three bytes of data it is 0xFC; as
    // zero it no longer matches the length 03 00, although the data itself is all there.
    std::string badLength = StoredBlock("abc");
    badLength[3] = '\x00';
    struct Case {
        const char* what;
        std::string stream;
        std::size_t limit;
        const char* message;
    };
    // The input 0x07 has its three low bits set: the final bit and block type 3, which deflate
    // reserves. The cut stored block keeps its five header bytes and three of the six data bytes,
    // so its header is valid and only the data runs out.
    const Case cases[] = {
        {"nothing", "", 1 << 20, "truncated"},
        {"block type 3", "\x07", 1 << 20, "invalid block type"},
        {"length complement", badLength, 1 << 20, "invalid stored block lengths"},
        {"truncated stored", StoredBlock("abcdef").substr(0, 8), 1 << 20, "truncated"},
        {"truncated dynamic", kDynamic.substr(0, kDynamic.size() / 2), 1 << 20, "truncated"},
        {"expands too far", kDynamic, 100, "expands beyond 100 bytes"},
        {"one byte too many", kFixed, kFixedText.size() - 1, "expands beyond 29 bytes"},
        // A fixed block that opens with a copy of distance 1: there is nothing to copy yet.
        {"reference before start", FromHex("030200"), 1 << 20, "invalid distance too far back"},
    };
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_FALSE(Inflate(c.stream, out, error, c.limit)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // Refusing is not enough, the memory taken on the way is bounded too. With a limit of 100
        // the buffer may reach 65536 bytes, with 1 MiB it may reach one byte more than that limit.
        EXPECT_LE(out.capacity(), std::max<std::size_t>(c.limit + 1, 1 << 16)) << c.what;
    }
}

// Covers a byte order mark, a declaration, a comment, both quote styles, namespace prefixes,
// references and CDATA in one document. The declaration and the comment must leave no trace in the
// tree.
TEST(XmlReader, ReadsWhatWorkbookPartsUse) {
    const std::string doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- comment -->\n"
                            "<x:root xmlns:x=\"urn:x\" a='1' x:b=\"&lt;&amp;&gt;&quot;&apos;\">"
                            "<x:t>caf&#233; &#x1F600;</x:t><empty/><c><![CDATA[<raw>&]]></c>text</x:root>";
    XmlElement root;
    std::string error;
    ASSERT_TRUE(ParseXml(doc, root, error)) << error;
    // The prefix is cut off: x:root is found as "root", and below x:b as "b".
    EXPECT_EQ(root.name, "root");
    // Attribute gives a pointer that is null when the name is absent, so the test must stop here
    // rather than dereference it on the next line.
    ASSERT_NE(root.Attribute("a"), nullptr);
    EXPECT_EQ(*root.Attribute("a"), "1");
    ASSERT_NE(root.Attribute("b"), nullptr);
    EXPECT_EQ(*root.Attribute("b"), "<&>\"'");
    ASSERT_EQ(root.children.size(), 3u);
    // The decimal reference 233 and the hexadecimal one 1F600 both arrive as UTF-8, as two and
    // four bytes.
    EXPECT_EQ(root.children[0].text, "caf\u00e9 \U0001F600");
    EXPECT_EQ(root.children[2].text, "<raw>&");
    // An element's text is its own only: "text" stands after the last child, and what t and c hold
    // is not added to it.
    EXPECT_EQ(root.text, "text");
}

TEST(XmlReader, RejectsMalformedDocumentsNamingTheLine) {
    struct Case {
        const char* doc;
        const char* message;
    };
    // The references probe the number parsing. A parser that takes signs would read -65 or +41,
    // one that stops at the first bad character would read 6 from "6a", and one that wraps at 32
    // bits would turn 0x100000041 into 0x41, the letter A. 0x110000 is one past the last Unicode
    // code point and 0xD800 is a surrogate, so neither is a character.
    const Case cases[] = {
        {"<a>\n<b>\n</a>", "line 3: end tag </a> does not match"},
        {"<a>\n<b></b>", "line 2: the document ends inside <a>"},
        {"<a x=1/>", "unquoted attribute"},
        {"<a>&nbsp;</a>", "unknown or invalid reference '&nbsp;'"},
        {"<a>&#0;</a>", "invalid reference"},
        {"<a>&#;</a>", "invalid reference"},
        {"<a>&#x;</a>", "invalid reference"},
        {"<a>&#-65;</a>", "invalid reference"},
        {"<a>&#x+41;</a>", "invalid reference"},
        {"<a>&#6a;</a>", "invalid reference"},
        {"<a>&#x110000;</a>", "invalid reference"},
        {"<a>&#x100000041;</a>", "invalid reference"},
        {"<a>&#xD800;</a>", "invalid reference"},
        {"<a/><b/>", "a second root element"},
        {"", "no root element"},
        {"<a x=\"<\"/>", "'<' inside a value"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "document type declarations are not supported"},
    };
    for (const Case& c : cases) {
        XmlElement root;
        std::string error;
        EXPECT_FALSE(ParseXml(c.doc, root, error)) << c.doc;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.doc << ": " << error;
    }
}

TEST(XmlReader, RefusesDepthAndSizePastItsLimits) {
    auto repeat = [](std::string_view text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    // A depth of 2 gives "<a><a></a></a>", a well-formed document whose only unusual trait is its
    // depth.
    auto nested = [&](std::size_t depth) { return repeat("<a>", depth) + repeat("</a>", depth); };
    struct Case {
        const char* what;
        std::string doc;
        const char* message; // nullptr: read
    };
    // Each limit is tried at its last accepted value and one past it. The root counts as an
    // element, hence kMaxXmlTreeElements - 1 children in the accepted case. The messages spell out
    // 256 and 100000, so they must follow the constants. The million open tags have to be refused
    // for their depth, not for the end tags they lack.
    const Case cases[] = {
        {"at the depth limit", nested(kMaxXmlDepth), nullptr},
        {"one level deeper", nested(kMaxXmlDepth + 1), "line 1: elements nest deeper than 256 levels"},
        {"a million levels, never closed", repeat("<a>", 1'000'000), "elements nest deeper than 256 levels"},
        {"as many elements as a tree takes", "<r>" + repeat("<e/>", kMaxXmlTreeElements - 1) + "</r>",
         nullptr},
        {"one element more", "<r>" + repeat("<e/>", kMaxXmlTreeElements) + "</r>",
         "more than 100000 elements"},
    };
    for (const Case& c : cases) {
        XmlElement root;
        std::string error;
        EXPECT_EQ(ParseXml(c.doc, root, error), c.message == nullptr) << c.what << ": " << error;
        if (c.message) {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        }
    }
}

// Writes down what a document holds; text pieces run together, as their split does not matter.
class Recorder : public XmlHandler {
public:
    // Turns the calls into one string that can be compared. Attributes are written in the order
    // they arrive, so a change in order shows up as a difference.
    bool StartElement(std::string_view name, const XmlAttributes& attributes, std::string&) override {
        record += "<" + std::string(name);
        for (const auto& [key, value] : attributes)
            record += " " + key + "=" + value;
        record += ">";
        // A tag ends the current run of text, so the next piece of text gets a new opening quote.
        inText = false;
        return true;
    }
    bool EndElement(std::string_view name, std::string&) override {
        record += "</" + std::string(name) + ">";
        inText = false;
        return true;
    }
    bool Text(std::string_view text, std::string&) override {
        // Only the first piece of a run gets the quote: "one" then " two" is recorded as 'one two,
        // the same as a single call would give. Without this, two feeds of the same document would
        // differ merely by where the text was split.
        record += (inText ? "" : "'") + std::string(text);
        inText = true;
        return true;
    }
    std::string record;
    bool inText = false;
};

TEST(XmlStream, PiecesOfAnySizeReadLikeTheWholeDocument) {
    // The first document puts '>' inside a comment, an attribute value and a CDATA section, and
    // has "]]" directly before the closing "]]>". A cut beside any of these must not make the
    // reader end a construct too early.
    const std::string documents[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- a > b --><r a='x>y' b=\"&lt;&#x1F600;\">one &amp; "
        "two\r\nthree<![CDATA[<raw> ]]]]><e/><x:t xmlns:x=\"u\">caf&#233;</x:t></r>\n",
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>",
    };
    for (const std::string& doc : documents) {
        Recorder whole;
        std::string error;
        ASSERT_TRUE(ParseXml(doc, whole, error)) << error;
        // Cut in two at every place, and byte by byte.
        for (std::size_t cut = 0; cut <= doc.size() + 1; ++cut) {
            // A fresh recorder and stream for each cut, so nothing carries over from the run
            // before.
            Recorder pieces;
            XmlStream stream(pieces);
            bool read = true;
            if (cut <= doc.size()) {
                // Cutting at 0 or at the full size feeds one empty piece, which must be harmless.
                // The cut one past the size takes the other branch and feeds single bytes.
                read = stream.Feed(doc.substr(0, cut), error) && stream.Feed(doc.substr(cut), error);
            } else {
                // The view points at the loop variable, which the next byte overwrites. The stream
                // must therefore copy whatever it holds back between calls.
                for (char c : doc)
                    read = read && stream.Feed(std::string_view(&c, 1), error);
            }
            // Finish is called only when every piece was read, so `error` still describes the
            // first failure.
            EXPECT_TRUE(read && stream.Finish(error)) << "cut at " << cut << ": " << error;
            EXPECT_EQ(pieces.record, whole.record) << "cut at " << cut;
        }
    }
}

TEST(XmlStream, RefusesAConstructLongerThanItsLimit) {
    Recorder recorder;
    XmlStream stream(recorder);
    std::string error;
    const std::string piece(1 << 20, 'x');
    // Opens a comment that is never closed, so the stream cannot hand anything on and has to wait
    // for its end.
    bool read = stream.Feed("<r><!-- ", error);
    // Stops at the first refusal. The bound on `fed` ends the loop should the limit not work,
    // after slightly more than kMaxXmlConstruct bytes, and the test then fails on `read`.
    for (std::size_t fed = 0; read && fed <= kMaxXmlConstruct; fed += piece.size())
        read = stream.Feed(piece, error);
    EXPECT_FALSE(read);
    EXPECT_NE(error.find("line 1: a tag, comment or section longer than 16 MiB"), std::string::npos) << error;
}

TEST(ZipReader, RejectsWhatIsNotAnIntactArchive) {
    std::string workbook, error;
    ASSERT_TRUE(SafWorkbook::BuildSafWorkbook(SafWorkbook::SampleModel(), "t", workbook, error)) << error;
    // The CRC-32 that the central directory keeps for sheet 1 (its name's last copy), one bit off.
    std::string flipped = workbook;
    // In the central directory the name follows 46 fixed bytes and the CRC-32 sits at byte 16 of
    // them, so the patched byte lies 30 before the name. The structure stays valid, which is why
    // Open still succeeds below and only Read fails.
    flipped[flipped.rfind("xl/worksheets/sheet1.xml") - 46 + 16] ^= 0x20;
    std::string cutDirectory = workbook;
    // Takes the signature and six more bytes from the last directory record. The end record still
    // describes the full directory, so what it says no longer fits the bytes.
    cutDirectory.erase(workbook.rfind("PK\x01\x02", std::string::npos), 10);

    ZipReader zip;
    // Two bytes cannot hold an end record at all, while the next text is long enough for one but
    // has none. The two cases must give different messages.
    EXPECT_FALSE(zip.Open("PK", error));
    EXPECT_NE(error.find("not a zip archive"), std::string::npos) << error;
    EXPECT_FALSE(zip.Open("just some text that is long enough to hold an end record", error));
    EXPECT_NE(error.find("no end of central directory"), std::string::npos) << error;
    EXPECT_FALSE(zip.Open(cutDirectory, error));
    EXPECT_NE(error.find("damaged zip archive"), std::string::npos) << error;

    // The same reader is opened again after three failures, so a failed Open must not spoil the
    // next one.
    ASSERT_TRUE(zip.Open(flipped, error)) << error;
    std::string data;
    EXPECT_FALSE(zip.Read("xl/worksheets/sheet1.xml", data, error));
    EXPECT_NE(error.find("'xl/worksheets/sheet1.xml' is damaged: CRC-32 mismatch"), std::string::npos)
        << error;
    EXPECT_FALSE(zip.Read("xl/worksheets/sheet9.xml", data, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(WorkbookReader, SummarizesAndChecksReferences) {
    SafWorkbook::StructuralModel model = SafWorkbook::SampleModel();
    std::string bytes, error;
    ASSERT_TRUE(SafWorkbook::BuildSafWorkbook(model, "SAF \u00e9", bytes, error)) << error;
    Workbook workbook;
    ASSERT_TRUE(ReadWorkbook(bytes, workbook, error)) << error;
    SafSummary summary;
    ASSERT_TRUE(SummarizeSaf(workbook, summary, error)) << error;
    EXPECT_EQ(summary.safVersion, "2.2.0");
    EXPECT_EQ(summary.translator, "SAF \u00e9");
    EXPECT_EQ(summary.materials, 2u);
    EXPECT_EQ(summary.crossSections, 3u);
    EXPECT_EQ(summary.nodes, 36u);
    EXPECT_EQ(summary.members, 63u);
    EXPECT_TRUE(summary.warnings.empty());

    // A sheet without the node a member names is reported, not fatal.
    Workbook edited = workbook;
    // The last row is node N36, which members still refer to. The loop takes references, so the
    // copy in `edited` changes and `workbook` stays whole for the next case.
    for (Sheet& sheet : edited.sheets)
        if (sheet.name == "StructuralPointConnection")
            sheet.rows.pop_back();
    ASSERT_TRUE(SummarizeSaf(edited, summary, error)) << error;
    // `summary` still holds the 36 nodes of the first call. Getting 35 shows that the counts are
    // set afresh and not added up.
    EXPECT_EQ(summary.nodes, 35u);
    ASSERT_FALSE(summary.warnings.empty());
    EXPECT_NE(summary.warnings[0].find("node 'N36' is not defined"), std::string::npos)
        << summary.warnings[0];

    Workbook noModel = workbook;
    // The first sheet is 'Model'. Without it the summary fails as a whole, unlike the undefined
    // node above, which gives only a warning.
    noModel.sheets.erase(noModel.sheets.begin());
    EXPECT_FALSE(SummarizeSaf(noModel, summary, error));
    EXPECT_NE(error.find("no sheet 'Model'"), std::string::npos) << error;
}

TEST(WorkbookReader, MatchesHeadersAsSafAsksImportersTo) {
    struct Case {
        const char* written;
        const char* wanted;
        bool same;
    };
    // Both sides are reduced before comparing: bracketed units go, then blanks (tab and no-break
    // space too), hyphens, dots and commas, and case is ignored. "Coordinate[m] X" and "Coordinate
    // X" both become "coordinatex". An underscore stays, so "Cross_section" differs, and an
    // unclosed bracket does not prevent a match with the name before it.
    const Case cases[] = {
        {"Coordinate X [m]", "Coordinate X [m]", true},
        {"coordinate x", "Coordinate X [m]", true},
        {"COORDINATE X [mm]", "Coordinate X [m]", true}, // units are ignored, not converted
        {"Coordinate[m] X", "Coordinate X", true},
        {"CoordinateX", "Coordinate X", true},
        {"Coordinate  X\t", "Coordinate X", true},
        {"Coordinate\xC2\xA0X", "Coordinate X", true},
        {"Cross-section type", "Cross section type", true},
        {"Cross section", "Cross-section", true},
        {"cross.section,", "Cross section", true},
        {"Analysis Y Eccentricity of Beg Node [mm]", "analysis y eccentricity of beg node", true},
        {"LCS Rotation [deg]", "LCS Rotation", true},
        {"Node", "Nodes", false},
        {"Cross section type", "Cross section", false},
        {"Coordinate Y [m]", "Coordinate X [m]", false},
        {"Cross_section", "Cross section", false},
        {"Analysis eccentricity ey at beginning [mm]", "Analysis Y Eccentricity of Beg Node [mm]", false},
        {"[m]", "Name", false},
        {"Name [unclosed", "Name", true},
        {"", "Name", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameHeader(c.written, c.wanted), c.same)
            << '"' << c.written << "\" against \"" << c.wanted << '"';
}

TEST(WorkbookReader, TellsBlankCellsAndSupportedVersions) {
    const struct {
        Cell cell;
        // The kind decides first: a number or a boolean counts as filled even when its value is 0,
        // and only text is examined for blanks.
        bool blank;
    } cells[] = {
        {{Cell::Kind::Empty, "", 0}, true},        {{Cell::Kind::Text, "", 0}, true},
        {{Cell::Kind::Text, "  \t\r\n", 0}, true}, {{Cell::Kind::Text, "\xC2\xA0 ", 0}, true},
        {{Cell::Kind::Text, " N1 ", 0}, false},    {{Cell::Kind::Number, "0", 0}, false},
        {{Cell::Kind::Boolean, "0", 0}, false},
    };
    for (const auto& c : cells)
        EXPECT_EQ(IsBlank(c.cell), c.blank) << testing::PrintToString(c.cell.text);
    // Only the ends are trimmed; the space after the semicolon stays.
    EXPECT_EQ(Trimmed("\xC2\xA0 N1; N2\t "), "N1; N2");

    // Accepted are 2.0, 2.1 and 2.2 with an optional third number of any value, as 2.2.7 shows. A
    // lone major number, a trailing dot, a fourth number or a leading letter is refused.
    const struct {
        const char* version;
        bool read;
    } versions[] = {
        {"2.0.0", true}, {"2.1.0", true},  {"2.2.0", true},    {"2.2", true},    {"2.0", true},
        {"2.2.7", true}, {"1.0.0", false}, {"2.3.0", false},   {"3.0.0", false}, {"2", false},
        {"2.", false},   {"2.2.", false},  {"2.2.0.1", false}, {"v2.2", false},  {"", false},
    };
    for (const auto& v : versions)
        EXPECT_EQ(IsSupportedSafVersion(v.version), v.read) << v.version;
}
