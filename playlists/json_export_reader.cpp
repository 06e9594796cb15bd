// The open station directories' JSON export: an array of station records, objects with (among
// many others) "name", "url" and "url_resolved", the address that "url" leads to after its
// playlists and redirects, which is preferred when it is there, and "tags", which may name the
// station's kind ("college"); "genre" and "frequency", which some exports carry, are read too.
// Read with simdjson's on-demand parser, which looks only at these fields: a full export of
// 50,000 stations is about 60 MB.

#include <simdjson.h>

#include <optional>
#include <string>

#include "base/utf8.h"
#include "playlists/playlist_readers.h"

namespace {

namespace ondemand = simdjson::ondemand;

// The offset just past the bracket that closes the first array or object of JSON text `text`;
// npos when it is never closed.
std::size_t end_of_root(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Throws the PlaylistError for a simdjson error, at its place. simdjson gives no place for the
// errors of its first pass, so those are worked out here: input that ends too early fails at
// its end, text that is not UTF-8 at its first bad byte, and an array with more after it (which
// simdjson reports as an unbalanced document) where the more begins.
[[noreturn]] void fail(std::string_view text, simdjson::error_code error,
                       ondemand::document* document, PositionCounter& counter, const char* base) {
    std::string reason = "not well-formed JSON: ";
    std::size_t offset = text.size();
    if (error == simdjson::UNCLOSED_STRING || error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) {
        const std::size_t root_end = end_of_root(text);
        const std::size_t more = root_end == std::string_view::npos
                                     ? root_end
                                     : text.find_first_not_of(" \t\r\n", root_end);
        if (more == std::string_view::npos) {
            reason += "the input ends too early (is it cut off?)";
        } else {
            reason += "more after the array of station records";
            offset = more;
        }
        throw PlaylistError(counter.at(offset), reason);
    }
    reason += simdjson::error_message(error);
    const char* location = nullptr;
    if (error == simdjson::UTF8_ERROR) {
        offset = first_invalid_utf8(text).value_or(offset);
    } else if (document != nullptr && !document->current_location().get(location) &&
               location >= base) {
        offset = static_cast<std::size_t>(location - base);
    }
    throw PlaylistError(counter.at(offset), reason);
}

// The text of a string field; empty for null or another type, which some exports carry.
std::string_view string_value(ondemand::value value, simdjson::error_code& error) {
    std::string_view text;
    const auto got = value.get_string().get(text);
    if (got == simdjson::INCORRECT_TYPE) {
        return {};
    }
    error = got;
    return text;
}

}  // namespace

PlaylistFormat read_json_export(std::string_view text, std::size_t slack,
                                StationCollector& stations) {
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view padded;
    if (slack >= simdjson::SIMDJSON_PADDING) {
        padded = simdjson::padded_string_view(text.data(), text.size(), text.size() + slack);
    } else {
        copy.emplace(text);
        padded = *copy;
    }
    const char* base = copy ? copy->data() : text.data();
    PositionCounter counter(text);
    ondemand::parser parser;
    ondemand::document document;
    if (const auto error = parser.iterate(padded).get(document)) {
        fail(text, error, nullptr, counter, base);
    }
    ondemand::array records;
    if (const auto error = document.get_array().get(records)) {
        if (error == simdjson::INCORRECT_TYPE) {
            throw PlaylistError(counter.at(text.find_first_not_of(" \t\r\n")),
                                "a JSON station export is an array of station records");
        }
        fail(text, error, &document, counter, base);
    }
    for (auto item : records) {
        ondemand::value record;
        if (const auto error = std::move(item).get(record)) {
            fail(text, error, &document, counter, base);
        }
        // The record's line and column are counted only for a message that names them.
        LaterPosition position;
        const char* start = nullptr;
        if (!record.current_location().get(start)) {
            position = {&counter, static_cast<std::size_t>(start - base)};
        }
        ondemand::object fields;
        if (const auto error = record.get_object().get(fields)) {
            if (error != simdjson::INCORRECT_TYPE) {
                fail(text, error, &document, counter, base);
            }
            stations.refuse(position, "", "not a station record (a JSON object)");
            continue;
        }
        std::string_view name;
        std::string_view url;
        std::string_view resolved;
        std::string_view tags;
        std::string_view genre;
        std::string_view frequency;
        for (auto member : fields) {
            ondemand::field field;
            if (const auto error = std::move(member).get(field)) {
                fail(text, error, &document, counter, base);
            }
            // The key as it stands, compared without unescaping it: there are some 36 keys a
            // record, of which three are wanted.
            const ondemand::raw_json_string key = field.key();
            simdjson::error_code error = simdjson::SUCCESS;
            if (key == "name") {
                name = string_value(field.value(), error);
            } else if (key == "url") {
                url = string_value(field.value(), error);
            } else if (key == "url_resolved") {
                resolved = string_value(field.value(), error);
            } else if (key == "tags") {
                tags = string_value(field.value(), error);
            } else if (key == "genre") {
                genre = string_value(field.value(), error);
            } else if (key == "frequency") {
                frequency = string_value(field.value(), error);
            }
            if (error) {
                fail(text, error, &document, counter, base);
            }
        }
        const std::string_view address = trim(resolved).empty() ? url : resolved;
        if (trim(address).empty()) {
            stations.refuse(position, "", "a record without a url");
        } else {
            // A genre field says more than tags, which are the export's usual place for it.
            stations.add(name, address, station_kind(genre).empty() ? tags : genre, frequency,
                         position);
        }
    }
    // Past the array the document must end: a location there is trailing content.
    const char* rest = nullptr;
    if (!document.current_location().get(rest)) {
        throw PlaylistError(counter.at(static_cast<std::size_t>(rest - base)),
                            "not well-formed JSON: more after the array of station records");
    }
    return PlaylistFormat::json_export;
}
