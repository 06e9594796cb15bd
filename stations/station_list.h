#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One station of the directory: field name to text; at least station_name, genre, frequency and
// stream_url.
using StationRecord = std::map<std::string, std::string>;

// The four chooser lists, each with its head entries in front of the sorted labels.
struct StationLists {
    std::vector<std::string> all_stations;
    std::vector<std::string> college_stations;
    std::vector<std::string> community_stations;
    std::vector<std::string> internet_stations;
};

// Builds the four chooser lists from the directory's records.
StationLists build_station_lists(const std::vector<StationRecord>& radio_stations);

// The stream address for a station key: "STOP" for "STOP", else the stream_url of the first
// record whose station_name equals the key exactly; nothing when none does.
std::optional<std::string> find_stream_url(const std::vector<StationRecord>& radio_stations,
                                           std::string_view station_name);

// The directory service's three addresses, formed from its scheme and host.
std::string directory_address(std::string_view directory_server);
std::string random_stream_address(std::string_view directory_server);
std::string station_address(std::string_view directory_server, std::string_view key);
