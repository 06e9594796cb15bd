#pragma once

#include <optional>
#include <string_view>

#include "xmlmodel/extraction_result.h"

namespace quillmap {

// Whether `name` is one of the model's conversion names: "bool", "float", "hex" or "int".
bool is_conversion_name(std::string_view name);

// Converts `text` with the conversion `name`:
//   "int"   decimal digits with an optional sign, white space around allowed -> integer
//   "float" decimal number, optional sign, fraction and exponent, white space around -> real
//   "hex"   optional sign, optional 0x/0X, hex digits, white space around -> integer
//   "bool"  any text -> true
// Returns nothing when the text does not fit, when the number does not fit in 64 bits (or a
// finite double), or when `name` is no conversion name.
std::optional<ExtractionResult> convert(std::string_view name, std::string_view text);

}  // namespace quillmap
