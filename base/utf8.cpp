/*
 * Converts between code points and UTF-8, and turns Latin-1, Windows-1252 and UTF-16 bytes into
 * UTF-8. decode_utf8 is the one validator, which first_invalid_utf8 walks text with. append_utf8
 * is the one encoder that every conversion builds on, so each output is valid UTF-8, with bad
 * input written as U+FFFD.
 */
#include "base/utf8.h"

namespace {

unsigned char byte_at(std::string_view text, std::size_t offset) {
    return static_cast<unsigned char>(text[offset]);
}

}  // namespace

// Text is indexed without bounds checks; on error the size is the number of bytes accepted so far,
// so a loop moves past every broken sequence.
Utf8Character decode_utf8(std::string_view text, std::size_t offset) {
    const unsigned char lead = byte_at(text, offset);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t code = 0;
    // The range of the second byte narrows the lead's: it rules out overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4) without decoding first.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms; they, F5 and above, and a stray
    // continuation byte take the one-byte replacement below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // E0 A0 80 decodes to U+0800, the least three-byte value; E0 9F, which would start an
        // overlong form, stops at the second byte with size 1.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (offset + k >= text.size()) {
            // A sequence cut short by the end of the text reports the k bytes it has.
            return {kReplacementCharacter, k, false};
        }
        const unsigned char next = byte_at(text, offset + k);
        if (next < low || next > high) {
            return {kReplacementCharacter, k, false};
        }
        code = (code << 6) | (next & 0x3F);
        // Only the second byte has the narrowed range; the later bytes take any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    return {code, length, true};
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Most text is ASCII: step over it without decoding.
        if (byte_at(text, i) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Character character = decode_utf8(text, i);
        if (!character.valid) {
            return i;
        }
        i += character.size;
    }
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t code) {
    // UTF-8 cannot encode surrogates, and values past U+10FFFF are not code points.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = kReplacementCharacter;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // For example, U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8_from_latin1(std::string_view text) {
    std::string utf8;
    // Leaves room for one byte in eight to need two bytes; more than that only makes the string
    // grow.
    utf8.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        append_utf8(utf8, static_cast<unsigned char>(c));
    }
    return utf8;
}

std::string utf8_from_windows_1252(std::string_view text) {
    // 0x80 to 0x9F; the rest of the upper half is Latin-1.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string utf8;
    utf8.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(utf8, byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte);
    }
    return utf8;
}

std::string utf8_from_utf16(std::string_view bytes, ByteOrder order) {
    const auto unit = [&](std::size_t offset) -> char32_t {
        const unsigned first = byte_at(bytes, offset);
        const unsigned second = byte_at(bytes, offset + 1);
        // For example, bytes 41 00 give U+0041 in little-endian order and U+4100 in big-endian
        // order.
        return order == ByteOrder::big_endian ? (first << 8) | second : (second << 8) | first;
    };
    std::string utf8;
    utf8.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t code = unit(i);
        // A high surrogate needs two more bytes for its low half; when they are missing or are not
        // a low surrogate, the high unit alone becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                append_utf8(utf8, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate is appended as U+FFFD.
        append_utf8(utf8, code);
    }
    // An odd byte left over after the last whole unit.
    if (i < bytes.size()) {
        append_utf8(utf8, kReplacementCharacter);
    }
    return utf8;
}

std::optional<ByteOrder> utf16_byte_order_mark(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return ByteOrder::little_endian;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return ByteOrder::big_endian;
    }
    return std::nullopt;
}
