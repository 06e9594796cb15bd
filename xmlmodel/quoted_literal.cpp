/*
 * Turns UTF-8 text into a quoted literal for error messages. It picks the quote character first,
 * then copies the text byte by byte, escaping backslashes, the chosen quote and control
 * characters, with C1 controls recognised by their two-byte UTF-8 form.
 */
#include "xmlmodel/quoted_literal.h"

namespace quillmap {

namespace {

void append_hex_escape(std::string& out, unsigned value) {
    constexpr char kDigits[] = "0123456789abcdef";
    // Always two lowercase digits: 0x1b gives high nibble 1 and low nibble b, written "\x1b".
    out += "\\x";
    out += kDigits[(value >> 4) & 0xf];
    out += kDigits[value & 0xf];
}

}  // namespace

std::string quoted_literal(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // "it's" is put in double quotes; text holding both kinds of quote stays in single quotes,
    // with its single quotes escaped.
    const char quote = has_single && !has_double ? '"' : '\'';

    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only the chosen quote is escaped; the other kind is copied as it is.
        if (byte == '\\' || byte == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += text[i];
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            append_hex_escape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F are control characters too.
            append_hex_escape(out, static_cast<unsigned char>(text[++i]));
        } else {
            // Every other byte, including each byte of other multi-byte characters and a lone 0xc2
            // at the end, is copied unchanged.
            out += text[i];
        }
    }
    out += quote;
    return out;
}

}  // namespace quillmap
