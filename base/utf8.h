#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8, the program's one text encoding, and the encodings that arrive from outside: Latin-1
// and Windows-1252 (old servers, Windows programs' playlists) and UTF-16 with a byte-order mark
// (text that Windows editors save as "Unicode"). Valid UTF-8 here is RFC 3629's: no overlong
// forms, no surrogates, nothing past U+10FFFF.

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character decoded from UTF-8.
struct Utf8Character {
    // The code point; kReplacementCharacter when the bytes are not valid UTF-8.
    char32_t code = 0;
    // How many bytes it took, at least 1. For bytes that are not valid UTF-8, the longest start
    // of a valid sequence there, or the one bad byte (Unicode's "maximal subpart"), so that a
    // loop replaces each broken sequence with one U+FFFD.
    std::size_t size = 1;
    bool valid = true;
};

// The character of `text` that begins at byte `offset` (which must be less than its size).
// Iterate with `for (i = 0; i < text.size(); i += c.size) { c = decode_utf8(text, i); ... }`.
Utf8Character decode_utf8(std::string_view text, std::size_t offset);

// Whether byte `c` continues a UTF-8 sequence (10xxxxxx) rather than beginning a character.
inline bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The offset of the first byte of `text` that is not part of valid UTF-8; nothing when all of
// it is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) {
    return !first_invalid_utf8(text).has_value();
}

// Appends `code` to `out` in UTF-8; a surrogate or a value past U+10FFFF as U+FFFD.
void append_utf8(std::string& out, char32_t code);

// `text` read as Latin-1 (ISO 8859-1: each byte is the code point of its value), in UTF-8.
std::string utf8_from_latin1(std::string_view text);

// `text` read as Windows-1252, in UTF-8. Its five unassigned bytes become U+FFFD.
std::string utf8_from_windows_1252(std::string_view text);

// UTF-16 text in the given byte order (after its byte-order mark, which would otherwise come
// out as U+FEFF), in UTF-8: unpaired surrogates and an odd last byte become U+FFFD.
enum class ByteOrder { little_endian, big_endian };
std::string utf8_from_utf16(std::string_view bytes, ByteOrder order);

// The byte order that `bytes` name by beginning with a UTF-16 byte-order mark (FF FE or FE FF);
// nothing when they do not.
std::optional<ByteOrder> utf16_byte_order_mark(std::string_view bytes);
