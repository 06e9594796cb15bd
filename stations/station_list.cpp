#include "stations/station_list.h"

#include <algorithm>

namespace {

void sort_and_head(std::vector<std::string>& labels, std::initializer_list<const char*> heads) {
    // Plain byte order: every upper-case letter sorts before every lower-case one.
    std::sort(labels.begin(), labels.end());
    labels.insert(labels.begin(), heads.begin(), heads.end());
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    StationLists lists;
    for (const StationRecord& record : radio_stations) {
        auto field = [&](const char* name) {
            auto found = record.find(name);
            return found == record.end() ? std::string() : found->second;
        };
        const std::string genre = field("genre");
        const std::string name = field("station_name");
        if (genre == "college" || genre == "community") {
            const std::string label = name + " - " + field("frequency");
            (genre == "college" ? lists.college_stations : lists.community_stations)
                .push_back(label);
            lists.all_stations.push_back(label);
        } else if (genre == "internet") {
            lists.internet_stations.push_back(name);
            lists.all_stations.push_back(name + " - Internet");
        }
    }
    sort_and_head(lists.college_stations, {"College Stations", " "});
    sort_and_head(lists.community_stations, {"Community Stations", " "});
    sort_and_head(lists.internet_stations, {"Internet Stations", " "});
    sort_and_head(lists.all_stations, {"All Stations", " ", "Random!"});
    return lists;
}

std::optional<std::string> find_stream_url(const std::vector<StationRecord>& radio_stations,
                                           std::string_view station_name) {
    if (station_name == "STOP") {
        return std::string("STOP");
    }
    for (const StationRecord& record : radio_stations) {
        auto name = record.find("station_name");
        if (name != record.end() && name->second == station_name) {
            auto url = record.find("stream_url");
            return url == record.end() ? std::string() : url->second;
        }
    }
    return std::nullopt;
}

std::string directory_address(std::string_view directory_server) {
    return std::string(directory_server) + "/xml.php";
}

std::string random_stream_address(std::string_view directory_server) {
    return std::string(directory_server) + "/chumby/random";
}

std::string station_address(std::string_view directory_server, std::string_view key) {
    return std::string(directory_server) + "/chumby/" + std::string(key);
}
