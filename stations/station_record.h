#pragma once

#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One station of the directory: field names and their texts, at least station_name, genre,
// frequency and stream_url. A directory holds tens of thousands of them for the whole run, so a
// record is one block of text (each field as its name's length, the name, its text's length and
// the text, in name order) rather than a map with a node per field.
class StationRecord {
  public:
    using Field = std::pair<std::string_view, std::string_view>;

    StationRecord() = default;
    // A record of `fields`; of two fields with one name the later one counts.
    StationRecord(std::initializer_list<Field> fields)
        : StationRecord(fields.begin(), fields.end()) {}
    explicit StationRecord(const std::vector<Field>& fields)
        : StationRecord(fields.data(), fields.data() + fields.size()) {}
    explicit StationRecord(std::span<const Field> fields)
        : StationRecord(fields.data(), fields.data() + fields.size()) {}

    // The text of field `name`, or nothing when the record has no such field.
    std::optional<std::string_view> field(std::string_view name) const;
    // The text of field `name`, or an empty text.
    std::string_view text_of(std::string_view name) const { return field(name).value_or(""); }
    // Sets field `name` to `text`, in place of any earlier text.
    void set(std::string_view name, std::string_view text);
    // The fields in name order.
    std::vector<Field> fields() const;

    friend bool operator==(const StationRecord&, const StationRecord&) = default;
    // {name: text, ...}, for diagnostics and test failure messages.
    friend std::ostream& operator<<(std::ostream& out, const StationRecord& record);

  private:
    StationRecord(const Field* begin, const Field* end);

    std::string block_;
};
