/*
 * Gives two views of an ExtractionResult by visiting its variant. is_empty treats an empty text,
 * list or map, false, and zero as empty. describe renders the value recursively in a Python-like
 * form, with quoted texts and keys, and True or False for truth values.
 */
#include "xmlmodel/extraction_result.h"

#include <charconv>

#include "xmlmodel/quoted_literal.h"

namespace quillmap {

bool ExtractionResult::is_empty() const {
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, List> ||
                          std::is_same_v<T, Map>) {
                return v.empty();
            } else if constexpr (std::is_same_v<T, bool>) {
                return !v;
            } else {
                // Both integer 0 and real 0.0 count as empty, and so does -0.0, because it
                // compares equal to zero.
                return v == 0;
            }
        },
        value);
}

std::string describe(const ExtractionResult& result) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return quoted_literal(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // 64 characters is more than the shortest round-trip form of any double needs, so
                // 0.5 renders as "0.5".
                char buffer[64];
                auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
                return std::string(buffer, end);
            } else if constexpr (std::is_same_v<T, ExtractionResult::List>) {
                std::string out = "[";
                for (const ExtractionResult& item : v) {
                    // The separator is added only once the text holds more than the opening
                    // bracket, so the first item gets none.
                    out += (out.size() > 1 ? ", " : "") + describe(item);
                }
                return out + "]";
            } else {
                std::string out = "{";
                for (const auto& [key, item] : v) {
                    out +=
                        (out.size() > 1 ? ", " : "") + quoted_literal(key) + ": " + describe(item);
                }
                return out + "}";
            }
        },
        result.value);
}

}  // namespace quillmap
