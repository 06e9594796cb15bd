#include "stations/station_choice.h"

StationChoice StationChoice::station(std::string_view station_name) {
    return {Kind::station, station_key_for_name(station_name)};
}

std::string StationChoice::key_text() const {
    switch (kind) {
        case Kind::stop:
            return "STOP";
        case Kind::random:
            return "Random!";
        case Kind::station:
            break;
    }
    return key;
}

std::string station_key_for_name(std::string_view station_name) {
    std::string key;
    key.reserve(station_name.size());
    assign_station_key(key, station_name);
    return key;
}

void assign_station_key(std::string& key, std::string_view station_name) {
    key.clear();
    for (char c : station_name) {
        if (c != ' ') {
            key += c;
        }
    }
}
