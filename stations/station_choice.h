#pragma once

#include <string>
#include <string_view>

// What an entry of a station chooser stands for: stop playback, the random stream, or one
// station of the directory. Made next to the entry's label, so nothing parses labels back.
struct StationChoice {
    enum class Kind { stop, random, station };

    Kind kind = Kind::stop;
    // For a station: its key, the station name without spaces ("RadioK" for "Radio K").
    std::string key;

    static StationChoice stop() { return {Kind::stop, {}}; }
    static StationChoice random() { return {Kind::random, {}}; }
    static StationChoice station(std::string_view station_name);

    // The station key as the targets take it: "STOP", "Random!" or the station's key.
    std::string key_text() const;

    bool operator==(const StationChoice&) const = default;
};

// The key of a station: its name with every space removed. The directory service's per-station
// address ends in it.
std::string station_key_for_name(std::string_view station_name);
// The same, written over `key` (which keeps its storage).
void assign_station_key(std::string& key, std::string_view station_name);
