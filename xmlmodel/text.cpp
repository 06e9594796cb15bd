/*
 * Trims ASCII white space from both ends, returning a subview without copying.
 */
#include "xmlmodel/text.h"

namespace quillmap {

std::string_view trim_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    // Empty or all-blank text yields an empty view.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace quillmap
