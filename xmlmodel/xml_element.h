#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmap {

// A document could not be read or is not well-formed XML. The message is the reader's, e.g.
// "not well-formed (invalid token): line 3, column 7" (the column counts from 0).
class XmlReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One element of a parsed document, as Quillmap sees it.
struct XmlElement {
    std::string tag;
    // Name/value pairs in document order.
    std::vector<std::pair<std::string, std::string>> attributes;
    // The character data before the first child element, entities decoded, CDATA merged,
    // white space kept, comments skipped; absent when there is none.
    std::optional<std::string> text;
    // Child elements in document order. Text after a child and processing instructions are
    // not kept.
    std::vector<XmlElement> children;

    XmlElement() = default;
    XmlElement(XmlElement&&) noexcept = default;
    XmlElement& operator=(XmlElement&&) noexcept = default;
    XmlElement(const XmlElement&) = default;
    XmlElement& operator=(const XmlElement&) = default;
    // Frees the subtree without recursing, so a deeply nested document cannot exhaust the stack.
    ~XmlElement();

    // The value of attribute `name`, or nothing when the element lacks it.
    const std::string* attribute(std::string_view name) const;
};

// Parses a whole document held in memory and returns its root element. Throws XmlReadError when
// it is not well-formed. External entities are never fetched, and expat refuses documents whose
// entity expansion grows out of proportion.
XmlElement parse_xml_text(std::string_view document);

// Reads `input` to its end and parses it as parse_xml_text() does. Throws XmlReadError when the
// stream fails or the document is not well-formed.
XmlElement parse_xml_stream(std::istream& input);

// Reads and parses the file at `path`. Throws XmlReadError when it cannot be opened or read
// ("Cannot open <path>: <reason>") or is not well-formed.
XmlElement parse_xml_file(const std::filesystem::path& path);

}  // namespace quillmap
