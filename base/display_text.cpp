#include "base/display_text.h"

#include <algorithm>

#include "base/utf8.h"

namespace {

enum class Kind { shown, space, dropped };

Kind kind_of(char32_t code) {
    switch (code) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:    // next line
        case 0x2028:  // line separator
        case 0x2029:  // paragraph separator
            return Kind::space;
        case 0x061C:  // Arabic letter mark
        case 0x200E:  // left-to-right and right-to-left marks
        case 0x200F:
        case 0x2060:  // word joiner
        case 0xFEFF:  // zero-width no-break space (the byte-order mark)
            return Kind::dropped;
        default:
            break;
    }
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    // Bidirectional embeddings, overrides and isolates, which can make a text read backwards.
    const bool bidi = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    const bool zero_width = code >= 0x200B && code <= 0x200D;
    return control || bidi || zero_width ? Kind::dropped : Kind::shown;
}

}  // namespace

std::string display_text(std::string_view text, std::size_t max_characters) {
    std::string shown;
    if (max_characters == 0) {
        return shown;
    }
    shown.reserve(std::min(text.size(), max_characters));
    std::size_t characters = 0;
    // Where the last character that fits beside the ellipsis ends.
    std::size_t cut = 0;
    bool space_pending = false;
    // Appends one character (or a space before it); false when there is no room for it.
    const auto push = [&](std::string_view bytes) {
        if (characters == max_characters) {
            return false;
        }
        if (characters == max_characters - 1) {
            cut = shown.size();
        }
        shown += bytes;
        ++characters;
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character character = decode_utf8(text, i);
        const std::string_view bytes =
            character.valid ? text.substr(i, character.size) : "\xEF\xBF\xBD";
        i += character.size;
        switch (kind_of(character.code)) {
            case Kind::space:
                // Spaces wait for what follows them, so none ends the text.
                space_pending = !shown.empty();
                break;
            case Kind::dropped:
                break;
            case Kind::shown:
                if ((space_pending && !push(" ")) || !push(bytes)) {
                    shown.resize(cut);
                    while (!shown.empty() && shown.back() == ' ') {
                        shown.pop_back();
                    }
                    return shown + "\xE2\x80\xA6";
                }
                space_pending = false;
                break;
        }
    }
    return shown;
}

std::string printable_line(std::string_view line, std::size_t max_characters) {
    std::string printable;
    printable.reserve(std::min(line.size(), max_characters));
    // Characters in the line so far, and where the last one that fits beside the ellipsis ends.
    std::size_t characters = 0;
    std::size_t cut = 0;
    bool cut_short = false;
    for (std::size_t i = 0; i < line.size();) {
        const Utf8Character character = decode_utf8(line, i);
        const std::string_view bytes =
            character.valid ? line.substr(i, character.size) : "\xEF\xBF\xBD";
        i += character.size;
        if (character.code == '\n') {
            // The program's own texts part their lines so; peer texts never hold one by now.
            printable += '\n';
            characters = 0;
            cut_short = false;
            continue;
        }
        const Kind kind = kind_of(character.code);
        const bool kept_space = character.code == ' ' || character.code == '\t';
        // A carriage return would write over the line; other breaks become spaces.
        if (cut_short || character.code == '\r' || kind == Kind::dropped) {
            continue;
        }
        const std::string_view shown = kind == Kind::space && !kept_space ? " " : bytes;
        if (characters == max_characters) {
            printable.resize(cut);
            printable += "\xE2\x80\xA6";
            cut_short = true;
            continue;
        }
        if (characters + 1 == max_characters) {
            cut = printable.size();
        }
        printable += shown;
        ++characters;
    }
    return printable;
}
