#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quillmap {

// The value tree that extraction returns: a text, an integer, a real number, a truth value, a
// list of results, or a map from texts to results.
struct ExtractionResult {
    using List = std::vector<ExtractionResult>;
    using Map = std::map<std::string, ExtractionResult>;
    using Value = std::variant<std::string, std::int64_t, double, bool, List, Map>;

    Value value;

    // An empty map.
    ExtractionResult() : value(Map{}) {}
    ExtractionResult(std::string text) : value(std::move(text)) {}
    // Without this a string literal would become a truth value.
    ExtractionResult(const char* text) : value(std::string(text)) {}
    ExtractionResult(std::int64_t number) : value(number) {}
    ExtractionResult(int number) : value(std::int64_t{number}) {}
    ExtractionResult(double number) : value(number) {}
    ExtractionResult(bool truth) : value(truth) {}
    ExtractionResult(List list) : value(std::move(list)) {}
    ExtractionResult(Map map) : value(std::move(map)) {}

    template <typename T>
    bool holds() const {
        return std::holds_alternative<T>(value);
    }
    // The value as `T`; throws std::bad_variant_access when it is another kind.
    template <typename T>
    const T& as() const {
        return std::get<T>(value);
    }
    template <typename T>
    T& as() {
        return std::get<T>(value);
    }

    // Whether the value counts as empty: an empty text, list or map, a zero number or false.
    bool is_empty() const;

    friend bool operator==(const ExtractionResult&, const ExtractionResult&) = default;
};

// A compact, Python-like rendering (`{'children': [{'genre': 'college'}]}`) for diagnostics and
// test failure messages.
std::string describe(const ExtractionResult& result);

}  // namespace quillmap
