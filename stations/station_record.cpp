#include "stations/station_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace {

using Length = std::uint32_t;

Length read_length(const std::string& block, std::size_t at) {
    Length length;
    std::memcpy(&length, block.data() + at, sizeof length);
    return length;
}

// Copies `size` bytes: a field's name or text is mostly a few bytes, for which a call of memcpy
// costs more than the copy.
void copy_bytes(char* out, const char* in, std::size_t size) {
    if (size >= 8 && size <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    } else if (size > 0 && size < 4) {
        out[0] = in[0];
        out[size / 2] = in[size / 2];
        out[size - 1] = in[size - 1];
    } else if (size > 16) {
        std::memcpy(out, in, size);
    }
}

// Whether `a` sorts before `b` in plain byte order; names mostly differ in their first byte.
bool name_before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
    }
    return a.size() < b.size();
}

// Writes `text` with its length in front at `out`; returns the end of what it wrote.
char* write_text(char* out, std::string_view text) {
    const auto length = static_cast<Length>(text.size());
    std::memcpy(out, &length, sizeof length);
    copy_bytes(out + sizeof length, text.data(), text.size());
    return out + sizeof length + text.size();
}

void append_text(std::string& block, std::string_view text) {
    const std::size_t at = block.size();
    block.resize(at + sizeof(Length) + text.size());
    write_text(block.data() + at, text);
}

// Calls `visit(name, text, field start, field end)` for each field until it returns true.
template <typename Visit>
void for_each_field(const std::string& block, Visit visit) {
    std::size_t at = 0;
    while (at < block.size()) {
        const std::size_t start = at;
        const Length name_length = read_length(block, at);
        const std::string_view name(block.data() + at + sizeof(Length), name_length);
        at += sizeof(Length) + name_length;
        const Length text_length = read_length(block, at);
        const std::string_view text(block.data() + at + sizeof(Length), text_length);
        at += sizeof(Length) + text_length;
        if (visit(name, text, start, at)) {
            return;
        }
    }
}

}  // namespace

StationRecord::StationRecord(const Field* begin, const Field* end) {
    // Fields in name order, as from a map, are written in one go; others are put in order one
    // by one.
    std::size_t size = 0;
    bool in_order = true;
    for (const Field* field = begin; field != end; ++field) {
        size += 2 * sizeof(Length) + field->first.size() + field->second.size();
        in_order = in_order && (field == begin || name_before((field - 1)->first, field->first));
    }
    if (!in_order) {
        block_.reserve(size);
        for (const Field* field = begin; field != end; ++field) {
            set(field->first, field->second);
        }
        return;
    }
    block_.resize(size);
    char* out = block_.data();
    for (const Field* field = begin; field != end; ++field) {
        out = write_text(write_text(out, field->first), field->second);
    }
}

std::optional<std::string_view> StationRecord::field(std::string_view name) const {
    std::optional<std::string_view> found;
    for_each_field(
        block_, [&](std::string_view field_name, std::string_view text, std::size_t, std::size_t) {
            if (field_name == name) {
                found = text;
            }
            return found.has_value();
        });
    return found;
}

void StationRecord::set(std::string_view name, std::string_view text) {
    // The first field whose name is not before `name`: replaced when it has the name, else the
    // new field goes in front of it.
    std::size_t position = block_.size();
    std::size_t replaced_end = position;
    for_each_field(block_, [&](std::string_view field_name, std::string_view, std::size_t start,
                               std::size_t end) {
        if (field_name < name) {
            return false;
        }
        position = start;
        replaced_end = field_name == name ? end : start;
        return true;
    });
    std::string field;
    field.reserve(2 * sizeof(Length) + name.size() + text.size());
    append_text(field, name);
    append_text(field, text);
    block_.replace(position, replaced_end - position, field);
}

std::vector<StationRecord::Field> StationRecord::fields() const {
    std::vector<Field> all;
    for_each_field(block_,
                   [&](std::string_view name, std::string_view text, std::size_t, std::size_t) {
                       all.emplace_back(name, text);
                       return false;
                   });
    return all;
}

std::ostream& operator<<(std::ostream& out, const StationRecord& record) {
    const char* separator = "";
    out << '{';
    for (const auto& [name, text] : record.fields()) {
        out << separator << name << ": " << text;
        separator = ", ";
    }
    return out << '}';
}
