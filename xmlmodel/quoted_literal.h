#pragma once

#include <string>
#include <string_view>

namespace quillmap {

// `text` (UTF-8) written as a quoted literal: in single quotes, or in double quotes when it
// holds a single quote and no double quote; a backslash goes before every backslash and every
// enclosing quote character, and control characters become \n, \r, \t or \xNN. Other
// characters are kept as they are. Never fails.
std::string quoted_literal(std::string_view text);

}  // namespace quillmap
