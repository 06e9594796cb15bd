// The open station directories' JSON export: an array of station records, objects with (among
// many others) "name", "url" and "url_resolved", the address that "url" leads to after its
// playlists and redirects, which is preferred when it is there. Read with simdjson's on-demand
// parser, which looks only at the three fields: a full export of 50,000 stations is about
// 60 MB.

#include <simdjson.h>

#include <optional>
#include <string>

#include "tools/playlist_readers.h"

namespace {

namespace ondemand = simdjson::ondemand;

// Where a simdjson error lies. Input that ends too early (a string never closed, an array or
// object never ended) fails at its end; text that is not UTF-8 at its first bad byte, which
// simdjson does not give; anything else where the parser stopped.
TextPosition error_position(std::string_view text, simdjson::error_code error,
                            ondemand::document* document, PositionCounter& counter,
                            const char* base) {
    if (error == simdjson::UNCLOSED_STRING || error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) {
        return counter.at(text.size());
    }
    if (error == simdjson::UTF8_ERROR) {
        if (const auto bad = first_invalid_utf8(text)) {
            return counter.at(*bad);
        }
    }
    if (document != nullptr) {
        const char* location = nullptr;
        if (!document->current_location().get(location) && location >= base) {
            return counter.at(static_cast<std::size_t>(location - base));
        }
    }
    return counter.at(text.size());
}

[[noreturn]] void fail(std::string_view text, simdjson::error_code error,
                       ondemand::document* document, PositionCounter& counter, const char* base) {
    std::string reason = simdjson::error_message(error);
    if (error == simdjson::UNCLOSED_STRING || error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) {
        reason = "the input ends too early: " + reason;
    }
    throw PlaylistError(error_position(text, error, document, counter, base),
                        "not well-formed JSON: " + reason);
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

PlaylistContents read_json_export(const std::string& bytes, std::size_t start,
                                  const StationDefaults& defaults) {
    static_assert(kPlaylistSlack >= simdjson::SIMDJSON_PADDING);
    const std::string_view text = std::string_view(bytes).substr(start);
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view padded;
    if (bytes.capacity() - bytes.size() >= simdjson::SIMDJSON_PADDING) {
        padded = simdjson::padded_string_view(text.data(), text.size(),
                                              text.size() + (bytes.capacity() - bytes.size()));
    } else {
        copy.emplace(text);
        padded = *copy;
    }
    const char* base = text.data();
    if (copy) {
        base = copy->data();
    }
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
    StationCollector stations(PlaylistFormat::json_export, defaults);
    for (auto item : records) {
        ondemand::value record;
        if (const auto error = std::move(item).get(record)) {
            fail(text, error, &document, counter, base);
        }
        TextPosition position;
        const char* start = nullptr;
        if (!record.current_location().get(start)) {
            position = counter.at(static_cast<std::size_t>(start - base));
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
        for (auto member : fields) {
            ondemand::field field;
            std::string_view key;
            if (auto error = std::move(member).get(field);
                error || (error = field.unescaped_key().get(key))) {
                fail(text, error, &document, counter, base);
            }
            simdjson::error_code error = simdjson::SUCCESS;
            if (key == "name") {
                name = string_value(field.value(), error);
            } else if (key == "url") {
                url = string_value(field.value(), error);
            } else if (key == "url_resolved") {
                resolved = string_value(field.value(), error);
            }
            if (error) {
                fail(text, error, &document, counter, base);
            }
        }
        const std::string_view address = trimmed(resolved).empty() ? url : resolved;
        if (trimmed(address).empty()) {
            stations.refuse(position, "", "a record without a url");
        } else {
            stations.add(name, address, position);
        }
    }
    // Past the array the document must end: a location there is trailing content.
    const char* rest = nullptr;
    if (!document.current_location().get(rest)) {
        throw PlaylistError(counter.at(static_cast<std::size_t>(rest - base)),
                            "not well-formed JSON: more after the array of station records");
    }
    return stations.take();
}
