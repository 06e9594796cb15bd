#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/web_address.h"
#include "stations/station_choice.h"
#include "stations/station_record.h"

// The directory service's three addresses, formed from its scheme and host; the station key is
// percent-encoded but for letters, digits and "-._~!".
std::string directory_address(std::string_view directory_server);
std::string random_stream_address(std::string_view directory_server);
std::string station_address(std::string_view directory_server, std::string_view key);

// Whether `url` is a stream address a player can fetch: an absolute address (see
// net/web_address.h) whose scheme is http, https or mms, in any letter case.
bool is_stream_address(std::string_view url);

// Whether the host of `server` (scheme and host, e.g. "http://127.0.0.1:8731") is a loopback
// address: 127.0.0.0/8, ::1 or the name localhost. False for a text that is no address.
bool is_loopback_server(std::string_view server);

// A station directory service's address, taken apart once where start-up chooses it.
struct DirectoryServer {
    // Scheme and host, e.g. "http://127.0.0.1:8731".
    std::string text;
    WebAddress address;
    // Whether the host is a loopback address (see is_loopback_server): the service is this PC's.
    bool loopback = false;
};

// `text` as a directory service's address; nothing when it is not an http:// or https://
// address (scheme in any letter case).
std::optional<DirectoryServer> parse_directory_server(std::string_view text);

// The directory's stations and the service they came from: what the targets need to turn a
// station choice into an address. Built at start-up with its index. The stations may be
// replaced later (the directory was edited) on one thread, the main thread; every member that
// returns by value may be used from any thread meanwhile and sees the old or the new stations,
// never a mix.
class StreamLookup {
  public:
    StreamLookup() : contents_(std::make_shared<const Contents>()) {}
    StreamLookup(std::vector<StationRecord> stations, DirectoryServer directory_server)
        : contents_(std::make_shared<const Contents>(std::move(stations))),
          directory_server_(std::move(directory_server)) {}

    // The stations and their index. The references hold until the stations are replaced: use
    // them only on the thread that replaces them.
    const std::vector<StationRecord>& stations() const { return current()->stations; }
    const StationIndex& index() const { return current()->index; }
    const DirectoryServer& directory_server() const { return directory_server_; }

    // Puts `stations` in place of the directory's stations, with their index.
    void replace_stations(std::vector<StationRecord> stations);

    // The choice a play request's text names among the stations now (see
    // decode_station_parameter).
    StationChoice decode(std::string_view parameter, RandomKeys random_keys) const;

    // The record a station choice names: its own record when it carries one that still has its
    // key, else the first whose key is its key; nothing for other choices and for a key no
    // station has.
    std::optional<StationRecord> station(const StationChoice& choice) const;
    // The stream_url of that record, or a choice's own stream address when it has one; nothing
    // when there is neither.
    std::optional<std::string> stream_url(const StationChoice& choice) const;
    // The station_name of that record, or a choice's own name when it has one; an empty text
    // when there is neither.
    std::string station_name(const StationChoice& choice) const;
    // The service's random-stream address.
    std::string random_stream() const { return random_stream_address(directory_server_.text); }
    // The random stream for a player that is not on this PC (the device). A service on a
    // loopback address is this PC's own, and the device would ask itself for it: then one of the
    // directory's stations is picked here and its stream address given (among those that are
    // stream addresses). Otherwise, and when there is none, the service's random-stream address.
    std::string random_stream_for_remote_player() const;
    // The service's address for station `key`.
    std::string station_stream(std::string_view key) const {
        return station_address(directory_server_.text, key);
    }

  private:
    struct Contents {
        Contents() = default;
        explicit Contents(std::vector<StationRecord> records)
            : stations(std::move(records)), index(stations) {}
        std::vector<StationRecord> stations;
        StationIndex index;
    };
    // A lock that copies of the lookup do not share.
    struct Guard {
        Guard() = default;
        Guard(const Guard&) {}
        Guard& operator=(const Guard&) { return *this; }
        std::mutex mutex;
    };

    std::shared_ptr<const Contents> current() const;
    static const StationRecord* station_in(const Contents& contents, const StationChoice& choice);

    mutable Guard guard_;
    std::shared_ptr<const Contents> contents_;
    DirectoryServer directory_server_;
};
