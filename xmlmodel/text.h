#pragma once

#include <string_view>

namespace quillmap {

// `text` without the ASCII white space (space, \t, \n, \v, \f, \r) at both ends.
std::string_view trim_space(std::string_view text);

// Whether `text` is empty or holds only ASCII white space.
inline bool is_blank(std::string_view text) {
    for (const char c : text) {
        // Not one of " \t\n\v\f\r" (\t to \r are neighbours).
        if (c != ' ' && (c < '\t' || c > '\r')) {
            return false;
        }
    }
    return true;
}

}  // namespace quillmap
