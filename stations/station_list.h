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
        records_.reserve(count);
    }
    // Adds an entry at the end.
    void add(std::string_view label, const std::optional<StationChoice>& choice);
    // The same for the choice of the station at directory place `record`, whose key is `key`.
    void add_station(std::string_view label, std::string_view key, std::uint32_t record);

    std::size_t size() const { return labels_.size(); }
    const TextList& labels() const { return labels_; }
    std::string_view label(std::size_t index) const { return labels_[index]; }
    // What choosing entry `index` means; nothing for a caption.
    std::optional<StationChoice> choice(std::size_t index) const;

  private:
    // Beside each label: its choice's kind, or kNoChoice, its key (empty but for stations) and
    // its record's place (kNoRecord but for stations).
    static constexpr std::uint8_t kNoChoice = 0xff;
    static constexpr std::uint32_t kNoRecord = 0xffffffff;

    TextList labels_;
    std::vector<std::uint8_t> kinds_;
    TextList keys_;
    std::vector<std::uint32_t> records_;
};

// The four chooser lists, each with its head entries in front of the sorted labels.
struct StationLists {
    ChooserList all_stations;
    ChooserList college_stations;
    ChooserList community_stations;
    ChooserList internet_stations;
};

// Builds the four chooser lists from the directory's records; each station entry knows its
// record's place in `radio_stations`.
StationLists build_station_lists(const std::vector<StationRecord>& radio_stations);

// The directory service's three addresses, formed from its scheme and host; the station key is
// percent-encoded but for letters, digits and "-._~!".
std::string directory_address(std::string_view directory_server);
std::string random_stream_address(std::string_view directory_server);
std::string station_address(std::string_view directory_server, std::string_view key);

// Whether `url` is a stream address a player can fetch: an absolute address (see
// base/web_address.h) whose scheme is http, https or mms, in any letter case.
bool is_stream_address(std::string_view url);

// Whether the host of `server` (scheme and host, e.g. "http://127.0.0.1:8731") is a loopback
// address: 127.0.0.0/8, ::1 or the name localhost. False for a text that is no address.
bool is_loopback_server(std::string_view server);

// The directory's stations and the service they came from: what the targets need to turn a
// station choice into an address. Built once at start-up, with its index; read-only afterwards,
// so any thread may use it.
class StreamLookup {
  public:
    StreamLookup() = default;
    StreamLookup(std::vector<StationRecord> stations, std::string directory_server)
        : stations_(std::move(stations)),
          index_(stations_),
          directory_server_(std::move(directory_server)) {}

    const std::vector<StationRecord>& stations() const { return stations_; }
    const StationIndex& index() const { return index_; }
    const std::string& directory_server() const { return directory_server_; }

    // The record a station choice names: its own record when it carries one, else the first
    // whose key is its key; nullptr for other choices and for a key no station has.
    const StationRecord* station(const StationChoice& choice) const;
    // The stream_url of that record, or a choice's own stream address when it has one; nothing
    // when there is neither.
    std::optional<std::string> stream_url(const StationChoice& choice) const;
    // The station_name of that record, or a choice's own name when it has one; an empty text
    // when there is neither.
    std::string station_name(const StationChoice& choice) const;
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
    StationIndex index_;
    std::string directory_server_;
};
