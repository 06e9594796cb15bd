/*
 * Implements the rules shared by every playlist reader. Readers hand names and addresses to
 * StationCollector, which builds each entry through make_station and passes it to the sink either
 * as a station or as a refusal. make_station trims the address and checks it with address_refusal.
 * It then cleans the name with clean_text, falling back to the address's host name when the name
 * is blank. station_kind picks a directory kind from genre tags, and describe and PlaylistError
 * turn positions into message text.
 */
#include "playlists/playlist_entries.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"
#include "net/web_address.h"
#include "playlists/playlist_text.h"

std::string describe(TextPosition position) {
    if (position.line == 0) {
        return {};
    }
    std::string text = "line " + std::to_string(position.line);
    if (position.column != 0) {
        text += ", column " + std::to_string(position.column);
    }
    return text;
}

std::string_view format_name(PlaylistFormat format) {
    switch (format) {
        case PlaylistFormat::m3u:
            return "M3U playlist";
        case PlaylistFormat::extended_m3u:
            return "extended M3U playlist";
        case PlaylistFormat::pls:
            return "PLS playlist";
        case PlaylistFormat::xspf:
            return "XSPF playlist";
        case PlaylistFormat::json_export:
            return "JSON station export";
        case PlaylistFormat::csv_export:
            return "CSV station export";
        case PlaylistFormat::csv_list:
            return "CSV station list";
        case PlaylistFormat::station_directory:
            return "station directory";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "playlist";
}

PlaylistError::PlaylistError(TextPosition position, const std::string& reason)
    : std::runtime_error(position.line == 0 ? reason : describe(position) + ": " + reason),
      position_(position) {}

// isalpha is given an unsigned char because passing a negative char other than EOF is undefined.
bool is_address_scheme(std::string_view text) {
    return !text.empty() && std::isalpha(static_cast<unsigned char>(text.front())) &&
           text.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
               std::string_view::npos;
}

std::string address_refusal(std::string_view address) {
    if (address.empty()) {
        return "no address";
    }
    if (plain_address_parts(address)) {
        // An http or https address of printable ASCII that the parser takes (most are).
        return {};
    }
    // Validity is checked before the byte loop because the bytes of multi-byte characters are at
    // or above 0x80 and pass that loop; invalid text gets its own reason first.
    if (!is_valid_utf8(address)) {
        return "not valid UTF-8 text";
    }
    for (const char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return "contains white space or control characters";
        }
    }
    if (const std::optional<WebAddress> parts = parse_web_address(address)) {
        if (!parts->is_http()) {
            return "its scheme is " + parts->scheme + ":, not http or https";
        }
        return {};
    }
    // Not an address the parser takes: name what it lacks.
    const std::size_t colon = address.find(':');
    const std::string_view scheme = address.substr(0, colon);
    if (colon == std::string_view::npos || !is_address_scheme(scheme)) {
        return "a relative address, not http or https";
    }
    if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https")) {
        return "its scheme is " + lower_case(scheme) + ":, not http or https";
    }
    const std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() == 2 || rest.find_first_of("/?#@", 2) == 2) {
        return "has no host name";
    }
    // The scheme and host look present, yet the parser still refused the text; no finer reason is
    // worked out.
    return "not a well-formed web address";
}

std::string host_name(std::string_view address) {
    const std::optional<WebAddress> parts = parse_web_address(address);
    if (!parts) {
        return {};
    }
    std::string_view host = parts->host;
    // When the parsed host is a bracketed IPv6 literal, the brackets are dropped, so "[::1]" gives
    // "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return std::string(host);
}

std::string clean_text(std::string_view raw) {
    // Most names and addresses are printable ASCII, which stays as it is but for its ends.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return std::string(trim(raw));
    }
    // Windows programs save their playlists in Windows-1252.
    std::string converted;
    // Only text that fails UTF-8 validation is converted, so valid UTF-8 is never reread as
    // Windows-1252; the single byte 0xE9, for example, becomes "é".
    if (!is_valid_utf8(raw)) {
        converted = utf8_from_windows_1252(raw);
        raw = converted;
    }
    std::string clean;
    clean.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        // decode_utf8 reports each character's byte length, so the original bytes are copied as
        // they are rather than re-encoded.
        const Utf8Character character = decode_utf8(raw, i);
        const char32_t code = character.code;
        // U+0080 to U+009F are controls too, mostly Windows-1252 text mistaken for Latin-1.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            // Controls become spaces rather than vanishing, so words they separated stay apart:
            // "A\tB" gives "A B".
            clean += ' ';
        } else if (code != 0xFFFE && code != 0xFFFF) {  // which no XML document may hold
            clean.append(raw, i, character.size);
        }
        i += character.size;
    }
    // Trimming comes after cleaning, so controls turned into spaces at either end are removed too.
    return std::string(trim(clean));
}

std::variant<StationEntry, RefusedEntry> make_station(std::string_view name,
                                                      std::string_view address,
                                                      const StationDefaults& defaults,
                                                      TextPosition position) {
    address = trim(address);
    const std::string refusal = address_refusal(address);
    if (!refusal.empty()) {
        // A refused address is still cleaned so that it can be shown in messages, even when it was
        // not UTF-8.
        return RefusedEntry{position, clean_text(address), refusal, {}};
    }
    StationEntry station{
        clean_text(name), std::string(address), defaults.genre, defaults.frequency, position, {}};
    if (station.name.empty()) {
        station.name = clean_text(host_name(address));
    }
    return station;
}

std::string station_kind(std::string_view genres) {
    // Tags are separated by commas in the exports; other programs use ';', '/' or '|'.
    constexpr std::string_view separators = ",;/|";
    // Lower-casing first makes the search case-insensitive, so "College Radio" is found as
    // "college".
    const std::string lowered = lower_case(genres);
    const std::string_view text = lowered;
    // The loop runs while start equals the size so that the last tag is seen. For example,
    // "jazz,college" splits at offset 4 into "jazz" and "college".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // A tag names a kind when it holds the word: "college", "College Radio".
        const std::string_view tag = text.substr(start, end - start);
        // Tags are tried in their given order, and the first tag holding any kind wins: "internet,
        // college" gives "internet".
        for (const std::string_view kind : {"college", "community", "internet"}) {
            // Every occurrence is tried because the first may sit inside a longer word. In
            // "collegerock college" the first hit fails word_end and the second matches.
            for (std::size_t at = tag.find(kind); at != std::string_view::npos;
                 at = tag.find(kind, at + 1)) {
                const bool word_start =
                    at == 0 || !std::isalnum(static_cast<unsigned char>(tag[at - 1]));
                const std::size_t after = at + kind.size();
                const bool word_end =
                    after == tag.size() || !std::isalnum(static_cast<unsigned char>(tag[after]));
                // Both ends must border a non-alphanumeric character or the tag's edge, so
                // "colleges" does not name college.
                if (word_start && word_end) {
                    return std::string(kind);
                }
            }
        }
        start = end + 1;
    }
    return {};
}

// A counter set by the reader takes precedence; its line and column are computed only now, when a
// message asks for them.
TextPosition StationEntry::place() const {
    return later.counter != nullptr ? later.counter->at(later.offset) : position;
}

TextPosition RefusedEntry::place() const {
    return later.counter != nullptr ? later.counter->at(later.offset) : position;
}

// Stations from formats without their own genre or frequency get the collector's defaults
// unchanged.
void StationCollector::add(std::string_view name, std::string_view address, TextPosition position) {
    hand_over(make_station(name, address, defaults_, position));
}

void StationCollector::add(std::string_view name, std::string_view address, std::string_view genre,
                           std::string_view frequency, TextPosition position) {
    StationDefaults own = defaults_;
    // Only a genre naming one of the known kinds overrides the default; "jazz" leaves
    // defaults_.genre in place.
    if (std::string kind = station_kind(genre); !kind.empty()) {
        own.genre = std::move(kind);
    }
    // The frequency is cleaned before it is tested, so a blank or control-only value keeps the
    // default frequency.
    if (std::string given_frequency = clean_text(frequency); !given_frequency.empty()) {
        own.frequency = std::move(given_frequency);
    }
    hand_over(make_station(name, address, own, position));
}

void StationCollector::add(std::string_view name, std::string_view address, std::string_view genre,
                           std::string_view frequency, LaterPosition position) {
    StationDefaults own = defaults_;
    if (std::string kind = station_kind(genre); !kind.empty()) {
        own.genre = std::move(kind);
    }
    if (std::string given_frequency = clean_text(frequency); !given_frequency.empty()) {
        own.frequency = std::move(given_frequency);
    }
    // The entry is built with no TextPosition; hand_over then attaches the byte offset, so its
    // place is counted only on demand.
    hand_over(make_station(name, address, own, {}), position);
}

void StationCollector::hand_over(std::variant<StationEntry, RefusedEntry>&& made,
                                 LaterPosition later) {
    // Exactly one alternative is held, and it is moved into the sink, which leaves `made`
    // moved-from.
    if (auto* station = std::get_if<StationEntry>(&made)) {
        station->later = later;
        sink_.station(std::move(*station));
    } else {
        auto& refused = std::get<RefusedEntry>(made);
        refused.later = later;
        sink_.refused(std::move(refused));
    }
}

// A reader's own refusals skip make_station; only the address is cleaned, and the reason is moved
// in.
void StationCollector::refuse(TextPosition position, std::string_view address, std::string reason) {
    sink_.refused({position, clean_text(address), std::move(reason), {}});
}

// The TextPosition stays empty, and place() counts the line and column from the LaterPosition when
// a message needs them.
void StationCollector::refuse(LaterPosition position, std::string_view address,
                              std::string reason) {
    sink_.refused({{}, clean_text(address), std::move(reason), position});
}
