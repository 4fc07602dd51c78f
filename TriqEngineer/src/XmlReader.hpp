// A small XML reader for the parts of a workbook: elements, attributes, character data and the
// predefined and numeric entities. Namespace prefixes are dropped from element and attribute names.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TriqEngineer {

struct XmlElement {
    std::string name;                                            // local name, without prefix
    std::vector<std::pair<std::string, std::string>> attributes; // local name, value
    std::vector<XmlElement> children;
    std::string text; // character data directly inside this element

    const std::string* Attribute(std::string_view localName) const;
    const XmlElement* Child(std::string_view localName) const;
};

// Parses a UTF-8 document; false with "line N: ..." in `error` when it is not well formed.
bool ParseXml(std::string_view document, XmlElement& root, std::string& error);

} // namespace TriqEngineer
