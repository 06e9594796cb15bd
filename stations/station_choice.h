#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stations/station_record.h"
#include "stations/text_list.h"

// What a play request stands for: stop playback, the random stream, one station of the
// directory, or the spoken text (the file the speech requests write). A chooser entry makes its
// choice next to its label, so nothing parses labels back; the text parameters of the
// description's entry points are decoded into one once, by decode_station_parameter.
struct StationChoice {
    enum class Kind { stop, random, station, spoken_text };

    Kind kind = Kind::stop;
    // For a station: its key, the station name without spaces ("RadioK" for "Radio K").
    std::string key;
    // For a station: its record's place in the directory, when known. It names the station even
    // where two names share one key ("Radio K" and "RadioK").
    std::optional<std::uint32_t> record;
    // For a station kept outside the directory (a favourite it no longer lists): its name and
    // its own stream address, which the targets use in place of the directory's. Empty for
    // every other choice.
    std::string own_name = {};
    std::string own_stream_url = {};

    static StationChoice stop() { return {Kind::stop, {}, {}}; }
    static StationChoice random() { return {Kind::random, {}, {}}; }
    static StationChoice spoken_text() { return {Kind::spoken_text, {}, {}}; }
    // The station `station_name` played from `stream_url`, whatever the directory lists.
    static StationChoice own_station(std::string_view station_name, std::string_view stream_url);
    // The station called `station_name`, at directory place `record` when that is known.
    static StationChoice station(std::string_view station_name,
                                 std::optional<std::uint32_t> record = std::nullopt);

    bool operator==(const StationChoice&) const = default;
};

// The key of a station: its name with every space removed. The directory service's per-station
// address ends in it.
std::string station_key_for_name(std::string_view station_name);
// The same, written over `key` (which keeps its storage); `station_name` must not view `key`.
void assign_station_key(std::string& key, std::string_view station_name);

// The directory's stations by key, built once with the lists: a lookup costs a binary search,
// not a pass over the directory. Records without a station name have no key.
class StationIndex {
  public:
    StationIndex() = default;
    explicit StationIndex(const std::vector<StationRecord>& records);

    // The place of the first record, in directory order, whose key is exactly `key`.
    std::optional<std::uint32_t> find(std::string_view key) const;
    // The key of the record at `place` (empty for a record without a station name).
    std::string_view key(std::uint32_t place) const { return keys_[place]; }

  private:
    TextList keys_;                      // each record's key, in directory order
    std::vector<std::uint32_t> sorted_;  // record places by key, then by place
};

// Which texts ask for the random stream when they name no station: on the device any text that
// holds "random" in any letter case, in the player only one that holds "Random".
enum class RandomKeys { any_case, capital_r };

// The choice a play request's text parameter names: "tts" the spoken text (even where a station
// has that key), "STOP" a stop, the key of a station in `index` that station (its first record),
// a text holding "random" (as `random_keys` says) the random stream, and anything else a station
// choice of that key with no record, which the targets report or pass on.
StationChoice decode_station_parameter(std::string_view parameter, const StationIndex& index,
                                       RandomKeys random_keys);
