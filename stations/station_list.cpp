#include "stations/station_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <random>

namespace {

// One chooser's station entries while the lists are built, in directory order: each label and
// the index of its station.
struct Entries {
    TextList labels;
    std::vector<std::uint32_t> stations;

    void add(std::string_view label, std::size_t station) {
        labels.push_back(label);
        stations.push_back(static_cast<std::uint32_t>(station));
    }
};

struct Head {
    const char* label;
    StationChoice choice;
};

// Sorts `entries` by label in plain byte order (every upper-case letter before every lower-case
// one) and puts them behind the caption and the head entries. The sort moves only indices: a
// directory has tens of thousands of entries.
ChooserList sorted_with_heads(const Entries& entries, const std::vector<StationRecord>& stations,
                              const char* caption, std::initializer_list<Head> heads) {
    std::vector<std::uint32_t> order(entries.labels.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entries.labels[a] < entries.labels[b];
    });
    ChooserList list;
    std::size_t label_bytes = std::char_traits<char>::length(caption);
    for (const Head& head : heads) {
        label_bytes += std::char_traits<char>::length(head.label);
    }
    // Keys are names without spaces, so no longer than the names.
    std::size_t key_bytes = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        label_bytes += entries.labels[i].size();
        key_bytes += stations[entries.stations[i]].text_of("station_name").size();
    }
    list.reserve(order.size() + heads.size() + 1, label_bytes, key_bytes);
    list.add(caption, std::nullopt);
    for (const Head& head : heads) {
        list.add(head.label, head.choice);
    }
    std::string key;
    for (const std::uint32_t index : order) {
        assign_station_key(key, stations[entries.stations[index]].text_of("station_name"));
        list.add_station(entries.labels[index], key);
    }
    return list;
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    Entries all, college, community, internet;
    std::string label;
    for (std::size_t index = 0; index < radio_stations.size(); ++index) {
        const StationRecord& record = radio_stations[index];
        const std::string_view genre = record.text_of("genre");
        const std::string_view name = record.text_of("station_name");
        if (genre == "college" || genre == "community") {
            label.assign(name).append(" - ").append(record.text_of("frequency"));
            all.add(label, index);
            (genre == "college" ? college : community).add(label, index);
        } else if (genre == "internet") {
            internet.add(name, index);
            label.assign(name).append(" - Internet");
            all.add(label, index);
        }
    }
    const Head stop{" ", StationChoice::stop()};
    StationLists lists;
    lists.college_stations = sorted_with_heads(college, radio_stations, "College Stations", {stop});
    lists.community_stations =
        sorted_with_heads(community, radio_stations, "Community Stations", {stop});
    lists.internet_stations =
        sorted_with_heads(internet, radio_stations, "Internet Stations", {stop});
    lists.all_stations = sorted_with_heads(all, radio_stations, "All Stations",
                                           {stop, {"Random!", StationChoice::random()}});
    return lists;
}

void ChooserList::add(std::string_view label, const std::optional<StationChoice>& choice) {
    labels_.push_back(label);
    kinds_.push_back(choice ? static_cast<std::uint8_t>(choice->kind) : kNoChoice);
    keys_.push_back(choice ? std::string_view(choice->key) : std::string_view());
}

void ChooserList::add_station(std::string_view label, std::string_view key) {
    labels_.push_back(label);
    kinds_.push_back(static_cast<std::uint8_t>(StationChoice::Kind::station));
    keys_.push_back(key);
}

std::optional<StationChoice> ChooserList::choice(std::size_t index) const {
    if (kinds_[index] == kNoChoice) {
        return std::nullopt;
    }
    return StationChoice{static_cast<StationChoice::Kind>(kinds_[index]), std::string(keys_[index])};
}

std::optional<std::string> find_stream_url(const std::vector<StationRecord>& radio_stations,
                                           std::string_view station_key) {
    if (station_key == "STOP") {
        return std::string("STOP");
    }
    for (const StationRecord& record : radio_stations) {
        const auto name = record.field("station_name");
        // Keys are names without spaces: "Radio K" is chosen as "RadioK".
        if (name && station_key_for_name(*name) == station_key) {
            return std::string(record.text_of("stream_url"));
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

bool is_stream_address(std::string_view url) {
    std::string scheme(url.substr(0, url.find("://")));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return url.find("://") != std::string_view::npos &&
           (scheme == "http" || scheme == "https" || scheme == "mms");
}

bool is_loopback_server(std::string_view server) {
    std::string_view host = server;
    if (const auto scheme_end = host.find("://"); scheme_end != std::string_view::npos) {
        host.remove_prefix(scheme_end + 3);
    }
    host = host.substr(0, host.find('/'));
    if (host.starts_with('[')) {
        host = host.substr(1, host.find(']') - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    const bool numeric = std::all_of(host.begin(), host.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    return host == "localhost" || host == "::1" || (numeric && host.starts_with("127."));
}

std::string StreamLookup::random_stream_for_remote_player() const {
    if (!is_loopback_server(directory_server_)) {
        return random_stream();
    }
    std::vector<std::string_view> streams;
    for (const StationRecord& record : stations_) {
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
