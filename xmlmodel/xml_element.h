#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmap {

// A document could not be read, is not well-formed XML or breaks one of the limits below. The
// message is the reader's, e.g. "not well-formed (invalid token): line 3, column 7" (the column
// counts from 0).
class XmlReadError : public std::runtime_error {
  public:
    enum class Kind {
        unreadable,       // the document cannot be read (no place)
        not_well_formed,  // expat's refusal
        over_limit,       // a limit below
    };

    // A document that cannot be read at all, e.g. "Cannot open <path>: <reason>".
    explicit XmlReadError(const std::string& message)
        : std::runtime_error(message), kind_(Kind::unreadable), reason_(message) {}
    // A problem at a place in the document: what() is "<reason>: line L, column C".
    XmlReadError(Kind kind, std::string reason, std::uint64_t line, std::uint64_t column)
        : std::runtime_error(reason + ": line " + std::to_string(line) + ", column " +
                             std::to_string(column)),
          kind_(kind),
          reason_(std::move(reason)),
          line_(line),
          column_(column) {}

    Kind kind() const { return kind_; }
    // What is wrong, without the place.
    const std::string& reason() const { return reason_; }
    // The place: the line from 1, the column from 0; line 0 for an unreadable document.
    std::uint64_t line() const { return line_; }
    std::uint64_t column() const { return column_; }

  private:
    Kind kind_;
    std::string reason_;
    std::uint64_t line_ = 0;
    std::uint64_t column_ = 0;
};

// Limits every document read by Quillmap is held to, so that no document, however hostile, makes
// it use more than a small multiple of the document's size in memory.
//
// Elements nested deeper than this are refused: "elements nested deeper than 1000 levels: line
// L, column C". Real documents are a few levels deep (a station directory three), while every
// open element costs the reader about a hundred bytes however short its tag.
inline constexpr int kMaxElementDepth = 1000;
// Internal entities may make the document, with its entities expanded, at most this many times
// as large as its own bytes; past that expat refuses it ("limit on input amplification factor
// (from DTD and entities) breached: line L, column C"). Real documents use at most the
// predefined entities and character references, which never come near it.
inline constexpr float kMaxEntityAmplification = 4.0f;
// The first bytes of expanded content that are allowed whatever the factor, so that a short
// document may still use its entities freely (1 MiB).
inline constexpr unsigned long long kEntityAmplificationFreeBytes = 1ull << 20;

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
// it is not well-formed or breaks a limit above. External entities are never fetched. The tree
// costs about 120 bytes per element besides its texts: it is meant for model documents; data
// documents are read by Model::load without building one.
XmlElement parse_xml_text(std::string_view document);

// Reads `input` to its end and parses it as parse_xml_text() does. Throws XmlReadError when the
// stream fails or the document is not well-formed.
XmlElement parse_xml_stream(std::istream& input);

// Reads and parses the file at `path`. Throws XmlReadError when it cannot be opened or read
// ("Cannot open <path>: <reason>") or is not well-formed.
XmlElement parse_xml_file(const std::filesystem::path& path);

}  // namespace quillmap
