#pragma once

#include <string_view>

namespace quillmap {

// `text` without the ASCII white space (space, \t, \n, \v, \f, \r) at both ends.
std::string_view trim_space(std::string_view text);

// Whether `text` is empty or holds only ASCII white space.
inline bool is_blank(std::string_view text) {
    return trim_space(text).empty();
}

}  // namespace quillmap
