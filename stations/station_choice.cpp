/*
 * Turns station names into keys and play-request texts into StationChoice values.
 * assign_station_key strips spaces in place. StationIndex keeps each record's key in directory
 * order beside a list of record places sorted by key, so find can binary-search it.
 * decode_station_parameter tries the fixed words first, then the index, then the random rule.
 */
#include "stations/station_choice.h"

#include <algorithm>

#include "base/text.h"
#include "stations/text_order.h"

StationChoice StationChoice::station(std::string_view station_name,
                                     std::optional<std::uint32_t> record) {
    return {Kind::station, station_key_for_name(station_name), record};
}

StationChoice StationChoice::own_station(std::string_view station_name,
                                         std::string_view stream_url) {
    return {Kind::station, station_key_for_name(station_name), std::nullopt,
            std::string(station_name), std::string(stream_url)};
}

std::string station_key_for_name(std::string_view station_name) {
    std::string key;
    key.reserve(station_name.size());
    assign_station_key(key, station_name);
    return key;
}

void assign_station_key(std::string& key, std::string_view station_name) {
    // The name's bytes written straight over the key's storage, each space then overwritten by
    // the next byte.
    key.resize(station_name.size());
    char* const out = key.data();
    const char* const in = station_name.data();
    const std::size_t size = station_name.size();
    std::size_t kept = 0;
    // Every byte is copied to out[kept], but kept moves on only past a non-space, so "Radio K"
    // leaves "RadioK" with kept 6. Writing in place works because kept never passes i.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = in[i];
        out[kept] = c;
        kept += c != ' ';
    }
    key.resize(kept);
}

StationIndex::StationIndex(const std::vector<StationRecord>& records) {
    std::string key;
    std::vector<std::uint32_t> named;
    named.reserve(records.size());
    // Every record gets a key, empty without a station name, so keys_ lines up with record places;
    // only named records enter the sort.
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        const auto name = records[i].field("station_name");
        assign_station_key(key, name.value_or(""));
        keys_.push_back(key);
        if (name) {
            named.push_back(i);
        }
    }
    // Of several records with one key the first in the directory comes first.
    sort_by_text(named, [&](std::uint32_t place) { return keys_[place]; });
    sorted_ = std::move(named);
}

std::optional<std::uint32_t> StationIndex::find(std::string_view key) const {
    // lower_bound stops at the first place whose key is not less than `key`; as ties are ordered
    // by place, that is the earliest matching record.
    const auto first = std::lower_bound(
        sorted_.begin(), sorted_.end(), key,
        [&](std::uint32_t place, std::string_view wanted) { return keys_[place] < wanted; });
    if (first == sorted_.end() || keys_[*first] != key) {
        return std::nullopt;
    }
    return *first;
}

StationChoice decode_station_parameter(std::string_view parameter, const StationIndex& index,
                                       RandomKeys random_keys) {
    if (parameter == "tts") {
        return StationChoice::spoken_text();
    }
    if (parameter == "STOP") {
        return StationChoice::stop();
    }
    const std::optional<std::uint32_t> record = index.find(parameter);
    // A station whose key holds "random" plays itself; only other texts ask for the stream.
    const bool asks_random = random_keys == RandomKeys::any_case
                                 ? lower_case(parameter).find("random") != std::string::npos
                                 : parameter.find("Random") != std::string_view::npos;
    if (!record && asks_random) {
        return StationChoice::random();
    }
    // The parameter becomes the key unchanged, so a text with spaces never matches a record.
    return {StationChoice::Kind::station, std::string(parameter), record};
}
