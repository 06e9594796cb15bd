/*
 * Holds the address helpers and a StreamLookup whose stations and index sit in one shared Contents
 * that replace_stations swaps under a mutex. Every reader first takes a shared_ptr copy through
 * current() and works on that snapshot, so a replacement during a call keeps the call's records
 * alive until it ends. parse_directory_server parses the server text once and records whether it
 * is loopback, and random_stream_for_remote_player reads that flag. station_in uses a carried
 * record place only when that station still yields the choice's key, and otherwise it uses the
 * index.
 */
#include "stations/stream_lookup.h"

#include <algorithm>
#include <random>

#include "base/text.h"

std::string directory_address(std::string_view directory_server) {
    return std::string(directory_server) + "/xml.php";
}

std::string random_stream_address(std::string_view directory_server) {
    return std::string(directory_server) + "/chumby/random";
}

std::string station_address(std::string_view directory_server, std::string_view key) {
    // Percent-encoded, so that a key holding '#', '?', '%' or '/' stays one path segment.
    std::string address = std::string(directory_server) + "/chumby/";
    constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : key) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || c == '-' || c == '.' || c == '_' || c == '~' || c == '!') {
            address += static_cast<char>(c);
        } else {
            address += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return address;
}

bool is_stream_address(std::string_view url) {
    // White space and control bytes are the stream's own affair (the address reaches the player
    // quoted, as one argument), so they are escaped for the check rather than refused.
    std::string checked;
    for (const unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) {
            constexpr char hex[] = "0123456789ABCDEF";
            checked += {'%', hex[c >> 4], hex[c & 15]};
        } else {
            checked += static_cast<char>(c);
        }
    }
    const std::optional<WebAddress> address = parse_web_address(checked);
    return address && (address->is_http() || address->scheme == "mms");
}

namespace {

bool is_loopback_host(const WebAddress& address) {
    std::string_view host = address.host;
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    const bool numeric = std::all_of(host.begin(), host.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    return equals_ignoring_case(host, "localhost") || host == "::1" ||
           (numeric && host.starts_with("127."));
}

}  // namespace

bool is_loopback_server(std::string_view server) {
    const std::optional<WebAddress> address = parse_web_address(server);
    return address && is_loopback_host(*address);
}

// Accepted only where is_http() holds; the text is kept as given, beside its parse and the
// loopback flag.
std::optional<DirectoryServer> parse_directory_server(std::string_view text) {
    std::optional<WebAddress> address = parse_web_address(text);
    if (!address || !address->is_http()) {
        return std::nullopt;
    }
    const bool loopback = is_loopback_host(*address);
    return DirectoryServer{std::string(text), std::move(*address), loopback};
}

// Copies the pointer under the lock so the read cannot overlap replace_stations' swap; callers
// keep the copy for the rest of their call.
std::shared_ptr<const StreamLookup::Contents> StreamLookup::current() const {
    const std::lock_guard lock(guard_.mutex);
    return contents_;
}

void StreamLookup::replace_stations(std::vector<StationRecord> stations) {
    // The new Contents and its index are built before the lock, so the lock covers only the swap.
    // The lock is released before `contents`, now holding the old data, is destroyed, and that
    // data is freed only once no reader still holds it.
    auto contents = std::make_shared<const Contents>(std::move(stations));
    const std::lock_guard lock(guard_.mutex);
    contents_.swap(contents);
}

StationChoice StreamLookup::decode(std::string_view parameter, RandomKeys random_keys) const {
    // The temporary shared_ptr from current() lives to the end of the full expression, so the
    // index stays valid throughout decode_station_parameter.
    return decode_station_parameter(parameter, current()->index, random_keys);
}

const StationRecord* StreamLookup::station_in(const Contents& contents,
                                              const StationChoice& choice) {
    if (choice.kind != StationChoice::Kind::station) {
        return nullptr;
    }
    const auto& stations = contents.stations;
    // A place taken before the stations were replaced may hold another station now.
    if (choice.record && *choice.record < stations.size() &&
        station_key_for_name(stations[*choice.record].text_of("station_name")) == choice.key) {
        return &stations[*choice.record];
    }
    const std::optional<std::uint32_t> place = contents.index.find(choice.key);
    return place ? &stations[*place] : nullptr;
}

std::optional<StationRecord> StreamLookup::station(const StationChoice& choice) const {
    const std::shared_ptr<const Contents> contents = current();
    const StationRecord* record = station_in(*contents, choice);
    // Returns a copy, because the record lives in the snapshot that is released when `contents`
    // leaves scope.
    return record ? std::optional<StationRecord>(*record) : std::nullopt;
}

std::optional<std::string> StreamLookup::stream_url(const StationChoice& choice) const {
    if (choice.kind == StationChoice::Kind::station && !choice.own_stream_url.empty()) {
        return choice.own_stream_url;
    }
    const std::shared_ptr<const Contents> contents = current();
    const StationRecord* record = station_in(*contents, choice);
    if (!record) {
        return std::nullopt;
    }
    return std::string(record->text_of("stream_url"));
}

std::string StreamLookup::station_name(const StationChoice& choice) const {
    if (choice.kind == StationChoice::Kind::station && !choice.own_name.empty()) {
        return choice.own_name;
    }
    const std::shared_ptr<const Contents> contents = current();
    const StationRecord* record = station_in(*contents, choice);
    return record ? std::string(record->text_of("station_name")) : std::string();
}

std::string StreamLookup::random_stream_for_remote_player() const {
    if (!directory_server_.loopback) {
        return random_stream();
    }
    const std::shared_ptr<const Contents> contents = current();
    // The views point into contents->stations, kept alive by `contents` until the chosen one is
    // copied out.
    std::vector<std::string_view> streams;
    for (const StationRecord& record : contents->stations) {
        const auto url = record.field("stream_url");
        if (url && is_stream_address(*url)) {
            streams.push_back(*url);
        }
    }
    if (streams.empty()) {
        return random_stream();
    }
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, streams.size() - 1);
    return std::string(streams[pick(generator)]);
}
