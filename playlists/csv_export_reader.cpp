// CSV station lists: the open station directories' export, RFC 4180 records whose header names
// the columns of the JSON export ("name", "url", "url_resolved", "tags", ...; "genre" and
// "frequency" are read where a list has them), and the headerless lists
// other radio programs keep ("name,url[,anything...]", with '#' comment lines). Read with libcsv
// in its strict mode, fed one line at a time so that records and errors have a line; quoted
// fields may still span lines. The format is told from M3U by a line read with libcsv too.

#include <csv.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "playlists/playlist_readers.h"

namespace {

// More columns than any export has; a header with more is refused, so that a line of commas
// costs no memory per comma.
constexpr std::size_t kMostColumns = 1000;

struct CsvReader {
    explicit CsvReader(StationCollector& stations) : stations(stations) {}

    StationCollector& stations;
    // The fields of the record being read, as far as they are wanted: after the header only up
    // to the last column read.
    std::vector<std::string> record;
    std::size_t fields = 0;
    std::size_t wanted_fields = kMostColumns;
    // What a callback threw: libcsv is C, so nothing may pass through it.
    std::exception_ptr failure;
    std::size_t record_line = 0;
    bool in_record = false;
    bool header_done = false;
    bool has_header = true;
    std::optional<std::size_t> name_column;
    std::optional<std::size_t> url_column;
    std::optional<std::size_t> resolved_column;
    std::optional<std::size_t> tags_column;
    std::optional<std::size_t> genre_column;
    std::optional<std::size_t> frequency_column;

    std::string_view column(const std::optional<std::size_t>& index) const {
        return index && *index < record.size() ? std::string_view(record[*index])
                                               : std::string_view();
    }

    void take_header() {
        for (std::size_t i = 0; i < record.size(); ++i) {
            const std::string_view name = trim(record[i]);
            if (equals_ignoring_case(name, "name")) {
                name_column = i;
            } else if (equals_ignoring_case(name, "url")) {
                url_column = i;
            } else if (equals_ignoring_case(name, "url_resolved")) {
                resolved_column = i;
            } else if (equals_ignoring_case(name, "tags")) {
                tags_column = i;
            } else if (equals_ignoring_case(name, "genre")) {
                genre_column = i;
            } else if (equals_ignoring_case(name, "frequency")) {
                frequency_column = i;
            }
        }
        header_done = true;
        wanted_fields = 0;
        for (const auto& column : {name_column, url_column, resolved_column, tags_column,
                                   genre_column, frequency_column}) {
            if (column) {
                wanted_fields = std::max(wanted_fields, *column + 1);
            }
        }
    }

    // A list without header: the name, then the address.
    void take_fixed_columns() {
        name_column = 0;
        url_column = 1;
        header_done = true;
        has_header = false;
        wanted_fields = 2;
    }

    void take_record() {
        const TextPosition position{record_line, 0};
        const std::string_view resolved = column(resolved_column);
        const std::string_view address = trim(resolved).empty() ? column(url_column) : resolved;
        if (trim(address).empty()) {
            stations.refuse(position, "",
                            has_header ? "a record without a url"
                                       : "a line without a stream address in its second column");
        } else {
            const std::string_view genre = column(genre_column);
            stations.add(column(name_column), address,
                         station_kind(genre).empty() ? column(tags_column) : genre,
                         column(frequency_column), position);
        }
    }
};

void on_field(void* field, std::size_t length, void* data) {
    auto& reader = *static_cast<CsvReader*>(data);
    if (reader.failure) {
        return;
    }
    if (++reader.fields > reader.wanted_fields) {
        if (!reader.header_done) {
            reader.failure = std::make_exception_ptr(PlaylistError(
                {reader.record_line, 0},
                "a CSV header of more than " + std::to_string(kMostColumns) + " columns"));
        }
        return;
    }
    try {
        reader.record.emplace_back(static_cast<const char*>(field), length);
    } catch (...) {
        reader.failure = std::current_exception();
    }
}

void on_record_end(int, void* data) {
    auto& reader = *static_cast<CsvReader*>(data);
    if (reader.failure) {
        return;
    }
    try {
        if (!reader.header_done) {
            reader.take_header();
        } else {
            reader.take_record();
        }
    } catch (...) {
        reader.failure = std::current_exception();
    }
    reader.record.clear();
    reader.fields = 0;
    reader.in_record = false;
}

// The next line of `text` from `offset` with its ending ("\r\n", "\n" or "\r").
std::string_view next_line(std::string_view text, std::size_t offset) {
    std::size_t end = next_line_break(text, offset);
    if (end == std::string_view::npos) {
        return text.substr(offset);
    }
    end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    return text.substr(offset, end - offset);
}

// What telling CSV from M3U needs to know of one line's fields.
struct LineShape {
    std::size_t fields = 0;
    // Whether a field is "url" or "url_resolved", in any case.
    bool names_url_column = false;
    // Whether the first field holds "://".
    bool first_is_address = false;
    // Whether the second field is an absolute address of any scheme without white space: a
    // list's file: or javascript: entry is refused for what it is, as a station.
    bool second_is_address = false;
};

void on_shape_field(void* field, std::size_t length, void* data) {
    auto& shape = *static_cast<LineShape*>(data);
    const std::string_view text(static_cast<const char*>(field), length);
    if (equals_ignoring_case(text, "url") || equals_ignoring_case(text, "url_resolved")) {
        shape.names_url_column = true;
    }
    if (shape.fields == 0) {
        shape.first_is_address = text.find("://") != std::string_view::npos;
    } else if (shape.fields == 1) {
        // At least two letters before the colon, so that a drive letter is no scheme.
        const std::string_view address = trim(text);
        const std::size_t colon = address.find(':');
        shape.second_is_address = colon != std::string_view::npos && colon >= 2 &&
                                  colon + 1 < address.size() &&
                                  is_address_scheme(address.substr(0, colon)) &&
                                  address.find_first_of(" \t") == std::string_view::npos;
    }
    ++shape.fields;
}

// Read as the lenient parsers of other programs read it: libcsv without its strict mode takes
// spaces around fields and stray quotes, so that the reader, which is strict, can say where a
// line of CSV goes wrong rather than reading it as M3U.
LineShape shape_of_csv_line(std::string_view line) {
    LineShape shape;
    if (line.find(',') == std::string_view::npos) {
        return shape;
    }
    csv_parser parser;
    if (csv_init(&parser, 0) != 0) {
        return shape;
    }
    const std::unique_ptr<csv_parser, decltype(&csv_free)> freed(&parser, &csv_free);
    if (csv_parse(&parser, line.data(), line.size(), on_shape_field, nullptr, &shape) ==
        line.size()) {
        csv_fini(&parser, on_shape_field, nullptr, &shape);
    }
    return shape;
}

}  // namespace

bool is_csv_header(std::string_view line) {
    return shape_of_csv_line(line).names_url_column;
}

bool is_csv_station_line(std::string_view line) {
    const LineShape shape = shape_of_csv_line(line);
    return shape.fields >= 2 && !shape.first_is_address && shape.second_is_address;
}

PlaylistFormat read_csv_export(std::string_view text, bool has_header, StationCollector& stations) {
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw PlaylistError({}, "out of memory");
    }
    const std::unique_ptr<csv_parser, decltype(&csv_free)> freed(&parser, &csv_free);
    CsvReader reader(stations);
    if (!has_header) {
        reader.take_fixed_columns();
    }
    std::size_t line_number = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::string_view line = next_line(text, offset);
        ++line_number;
        if (!reader.in_record && trim(line).starts_with('#')) {
            offset += line.size();
            continue;
        }
        if (!reader.in_record && !trim(line).empty() && line.front() != '\r' &&
            line.front() != '\n') {
            reader.in_record = true;
            reader.record_line = line_number;
        }
        const std::size_t parsed =
            csv_parse(&parser, line.data(), line.size(), on_field, on_record_end, &reader);
        if (reader.failure) {
            std::rethrow_exception(reader.failure);
        }
        if (parsed != line.size()) {
            std::string reason =
                csv_error(&parser) == CSV_EPARSE
                    ? "not well-formed CSV: a quote inside a field or after "
                      "its closing quote"
                    : std::string("cannot read the CSV: ") + csv_strerror(csv_error(&parser));
            if (reader.in_record && reader.record_line != line_number) {
                reason += " (in the record that begins on line " +
                          std::to_string(reader.record_line) + ")";
            }
            throw PlaylistError({line_number, PositionCounter(line).at(parsed).column}, reason);
        }
        offset += line.size();
    }
    const int finished = csv_fini(&parser, on_field, on_record_end, &reader);
    if (reader.failure) {
        std::rethrow_exception(reader.failure);
    }
    if (finished != 0 || csv_error(&parser) == CSV_EPARSE) {
        throw PlaylistError({reader.record_line, 0},
                            "not well-formed CSV: a quoted field in the record that begins "
                            "here is never closed");
    }
    if (!reader.url_column && !reader.resolved_column) {
        throw PlaylistError({1, 0}, "the CSV header names no url column");
    }
    return has_header ? PlaylistFormat::csv_export : PlaylistFormat::csv_list;
}
