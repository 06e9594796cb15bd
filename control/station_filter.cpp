#include "control/station_filter.h"

#include <algorithm>
#include <array>
#include <functional>

#include "base/display_text.h"
#include "base/utf8.h"

namespace {

// The plain letters of U+00C0 to U+017F, in code point order; two letters where the letter is
// a ligature or is written so ("ß" -> "ss"), and "" for the two signs in the range (× and ÷),
// which stay as they are.
constexpr std::array<std::string_view, 0x180 - 0xC0> kPlainLatin = {
    // U+00C0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00D0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "ss",
    // U+00E0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00F0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
    // U+0100
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "c",
    "c",
    "c",
    "c",
    "c",
    "c",
    "c",
    "c",
    "d",
    "d",
    // U+0110
    "d",
    "d",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "e",
    "g",
    "g",
    "g",
    "g",
    // U+0120
    "g",
    "g",
    "g",
    "g",
    "h",
    "h",
    "h",
    "h",
    "i",
    "i",
    "i",
    "i",
    "i",
    "i",
    "i",
    "i",
    // U+0130
    "i",
    "i",
    "ij",
    "ij",
    "j",
    "j",
    "k",
    "k",
    "k",
    "l",
    "l",
    "l",
    "l",
    "l",
    "l",
    "l",
    // U+0140
    "l",
    "l",
    "l",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "n",
    "o",
    "o",
    "o",
    "o",
    // U+0150
    "o",
    "o",
    "oe",
    "oe",
    "r",
    "r",
    "r",
    "r",
    "r",
    "r",
    "s",
    "s",
    "s",
    "s",
    "s",
    "s",
    // U+0160
    "s",
    "s",
    "t",
    "t",
    "t",
    "t",
    "t",
    "t",
    "u",
    "u",
    "u",
    "u",
    "u",
    "u",
    "u",
    "u",
    // U+0170
    "u",
    "u",
    "u",
    "u",
    "w",
    "w",
    "y",
    "y",
    "y",
    "z",
    "z",
    "z",
    "z",
    "z",
    "z",
    "s",
};

// The lower-case letter of a Greek or Cyrillic capital, else `code` itself.
unsigned lower_greek_or_cyrillic(unsigned code) {
    if ((code >= 0x391 && code <= 0x3A9 && code != 0x3A2) || (code >= 0x410 && code <= 0x42F)) {
        return code + 0x20;
    }
    if (code >= 0x400 && code <= 0x40F) {
        return code + 0x50;
    }
    // The final sigma is the same letter as the other.
    return code == 0x3C2 ? 0x3C3 : code;
}

}  // namespace

std::string fold_for_finding(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Tabs and line breaks of pasted text find what a space finds.
            folded.push_back(byte < 0x20                  ? ' '
                             : byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                          : static_cast<char>(byte));
            ++i;
            continue;
        }
        const Utf8Character character = decode_utf8(text, i);
        const char32_t code = character.code;
        if (!character.valid || code >= 0x800) {
            folded.append(text, i, character.size);
        } else if (code == 0xA0) {  // the no-break space
            folded.push_back(' ');
        } else if (code >= 0xC0 && code < 0x180 && !kPlainLatin[code - 0xC0].empty()) {
            folded.append(kPlainLatin[code - 0xC0]);
        } else {
            append_utf8(folded, lower_greek_or_cyrillic(code));
        }
        i += character.size;
    }
    return folded;
}

std::string clean_pasted_text(std::string_view text) {
    // One more character than fits: a longer paste is cut below, which also drops the "…" that
    // display_text() ends it with, since that many characters take at least that many bytes.
    std::string cleaned = display_text(text, kMaxPastedBytes + 1);
    if (cleaned.size() > kMaxPastedBytes) {
        std::size_t end = kMaxPastedBytes;
        while (end > 0 && is_utf8_continuation(cleaned[end])) {
            --end;
        }
        cleaned.resize(end);
    }
    return cleaned;
}

StationFilter::StationFilter(const TextList& labels) {
    starts_.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        starts_.push_back(folded_.size());
        folded_.append(fold_for_finding(labels[i]));
        folded_.push_back('\0');
    }
}

std::vector<std::size_t> StationFilter::matching_entries(std::string_view typed) const {
    std::vector<std::size_t> matches;
    const std::string needle = fold_for_finding(typed);
    if (needle.empty()) {
        matches.resize(starts_.size());
        for (std::size_t i = 0; i < matches.size(); ++i) {
            matches[i] = i;
        }
        return matches;
    }
    // One search over all labels at once; after a hit, go on from the next label, so each
    // label is listed once.
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    auto from = folded_.begin();
    while (true) {
        const auto hit = std::search(from, folded_.end(), searcher);
        if (hit == folded_.end()) {
            break;
        }
        const auto offset = static_cast<std::size_t>(hit - folded_.begin());
        const auto next_label = std::upper_bound(starts_.begin(), starts_.end(), offset);
        matches.push_back(static_cast<std::size_t>(next_label - starts_.begin()) - 1);
        if (next_label == starts_.end()) {
            break;
        }
        from = folded_.begin() + static_cast<std::ptrdiff_t>(*next_label);
    }
    return matches;
}
