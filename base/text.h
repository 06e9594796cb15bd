#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by every library: white space at the ends, ASCII case.

// `text` without the white space (space, tab, CR, LF, form feed, vertical tab) at its ends.
inline std::string_view trim(std::string_view text) {
    // By hand: find_first_not_of with a set looks each byte up in the set with memchr.
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && is_space(text[first])) {
        ++first;
    }
    while (end > first && is_space(text[end - 1])) {
        --end;
    }
    return first == end ? std::string_view() : text.substr(first, end - first);
}

// `text` with the ASCII letters in lower case; other bytes (UTF-8 among them) stay as they are.
inline std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Comparisons of ASCII text that ignore the case of its letters.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The lines of `text`, each without its line end ("\n" or "\r\n").
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}
