#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stations/station_choice.h"
#include "stations/station_record.h"
#include "stations/text_list.h"

// One chooser's entries: the labels it shows, in order, and beside each what choosing it means
// (nothing for the caption at the head). Held compactly: a directory's lists have tens of
// thousands of entries for the whole run.
class ChooserList {
  public:
    void reserve(std::size_t count, std::size_t label_bytes, std::size_t key_bytes) {
        labels_.reserve(count, label_bytes);
        kinds_.reserve(count);
        keys_.reserve(count, key_bytes);
    }
    // Adds an entry at the end.
    void add(std::string_view label, const std::optional<StationChoice>& choice);
    // The same for the choice of the station whose key is `key`.
    void add_station(std::string_view label, std::string_view key);

    std::size_t size() const { return labels_.size(); }
    const TextList& labels() const { return labels_; }
    std::string_view label(std::size_t index) const { return labels_[index]; }
    // What choosing entry `index` means; nothing for a caption.
    std::optional<StationChoice> choice(std::size_t index) const;

  private:
    // Beside each label: its choice's kind, or kNoChoice, and its key (empty but for stations).
    static constexpr std::uint8_t kNoChoice = 0xff;

    TextList labels_;
    std::vector<std::uint8_t> kinds_;
    TextList keys_;
};

// The four chooser lists, each with its head entries in front of the sorted labels.
struct StationLists {
    ChooserList all_stations;
    ChooserList college_stations;
    ChooserList community_stations;
    ChooserList internet_stations;
};

// Builds the four chooser lists from the directory's records.
StationLists build_station_lists(const std::vector<StationRecord>& radio_stations);

// The stream address for a station key: "STOP" for "STOP", else the stream_url of the first
// record whose station name without spaces equals the key exactly; nothing when none does.
std::optional<std::string> find_stream_url(const std::vector<StationRecord>& radio_stations,
                                           std::string_view station_key);

// The directory service's three addresses, formed from its scheme and host.
std::string directory_address(std::string_view directory_server);
std::string random_stream_address(std::string_view directory_server);
std::string station_address(std::string_view directory_server, std::string_view key);

// Whether `url` is a stream address a player can fetch: http, https or mms (scheme in any letter
// case).
bool is_stream_address(std::string_view url);

// Whether the host of `server` (scheme and host, e.g. "http://127.0.0.1:8731") is a loopback
// address: 127.0.0.0/8, ::1 or the name localhost.
bool is_loopback_server(std::string_view server);

// The directory's stations and the service they came from: what the targets need to turn a
// station key into an address. Built once at start-up; read-only afterwards, so any thread may
// use it.
class StreamLookup {
  public:
    StreamLookup() = default;
    StreamLookup(std::vector<StationRecord> stations, std::string directory_server)
        : stations_(std::move(stations)), directory_server_(std::move(directory_server)) {}

    const std::vector<StationRecord>& stations() const { return stations_; }
    const std::string& directory_server() const { return directory_server_; }

    // Whether `key` is the key of a station of the directory.
    bool names_station(std::string_view key) const {
        return key != "STOP" && stream_url(key).has_value();
    }
    // See find_stream_url.
    std::optional<std::string> stream_url(std::string_view key) const {
        return find_stream_url(stations_, key);
    }
    // The service's random-stream address.
    std::string random_stream() const { return random_stream_address(directory_server_); }
    // The random stream for a player that is not on this PC (the device). A service on a
    // loopback address is this PC's own, and the device would ask itself for it: then one of the
    // directory's stations is picked here and its stream address given (among those that are
    // stream addresses). Otherwise, and when there is none, the service's random-stream address.
    std::string random_stream_for_remote_player() const;
    // The service's address for station `key`.
    std::string station_stream(std::string_view key) const {
        return station_address(directory_server_, key);
    }

  private:
    std::vector<StationRecord> stations_;
    std::string directory_server_;
};
