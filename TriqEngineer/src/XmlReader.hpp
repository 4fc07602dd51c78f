// A small XML reader for the parts of a workbook: elements, attributes, character data and the
// predefined and numeric entities. Namespace prefixes are dropped from element and attribute names.
// It keeps no tree of its own: a handler receives each element as it starts and ends, and the
// document may arrive in pieces, so a sheet of any length is read in one pass within the memory of
// its longest construct. Elements nest at most kMaxXmlDepth deep; a tag, comment or CDATA section
// is at most kMaxXmlConstruct bytes long.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TriqEngineer {

inline constexpr std::size_t kMaxXmlDepth = 256;
inline constexpr std::size_t kMaxXmlConstruct = std::size_t(16) << 20;

using XmlAttributes = std::vector<std::pair<std::string, std::string>>; // local name, value

// Receives a document's content in order. Each call may refuse it: false with a reason in `problem`.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual bool StartElement(std::string_view name, const XmlAttributes& attributes,
                              std::string& problem) = 0;
    virtual bool EndElement(std::string_view name, std::string& problem) = 0;
    // Character data directly inside the innermost open element, possibly in several pieces.
    virtual bool Text(std::string_view text, std::string& problem) = 0;
};

// Parses a UTF-8 document fed in pieces of any size. Feed and Finish are false, with "line N: ..."
// in `error`, when the document is not well formed or the handler refused it; Finish also when the
// document is incomplete.
class XmlStream {
public:
    explicit XmlStream(XmlHandler& handler);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    bool Feed(std::string_view piece, std::string& error);
    bool Finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The same for a whole document.
bool ParseXml(std::string_view document, XmlHandler& handler, std::string& error);

struct XmlElement {
    std::string name;         // local name, without prefix
    XmlAttributes attributes; // local name, value
    std::vector<XmlElement> children;
    std::string text; // character data directly inside this element

    const std::string* Attribute(std::string_view localName) const;
    const XmlElement* Child(std::string_view localName) const;
};

// For the small parts that locate the sheets: the whole document as a tree, of at most
// kMaxXmlTreeElements elements.
inline constexpr std::size_t kMaxXmlTreeElements = 100'000;
bool ParseXml(std::string_view document, XmlElement& root, std::string& error);

} // namespace TriqEngineer
