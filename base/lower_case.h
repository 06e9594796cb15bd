#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// `text` with the ASCII letters in lower case; other bytes (UTF-8 among them) stay as they are.
inline std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}
