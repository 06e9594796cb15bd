#include "stations/station_list.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace {

struct Entry {
    std::string label;
    StationChoice choice;
};

// Sorts `entries` by label in plain byte order (every upper-case letter before every lower-case
// one) and puts them behind the caption and the head entries.
ChooserList sorted_with_heads(std::vector<Entry> entries, const char* caption,
                              std::initializer_list<Entry> heads) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.label < b.label; });
    ChooserList list;
    list.labels.reserve(entries.size() + heads.size() + 1);
    list.choices.reserve(entries.size() + heads.size() + 1);
    list.labels.emplace_back(caption);
    list.choices.emplace_back(std::nullopt);
    for (const Entry& head : heads) {
        list.labels.push_back(head.label);
        list.choices.emplace_back(head.choice);
    }
    for (Entry& entry : entries) {
        list.labels.push_back(std::move(entry.label));
        list.choices.emplace_back(std::move(entry.choice));
    }
    return list;
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    std::vector<Entry> all, college, community, internet;
    for (const StationRecord& record : radio_stations) {
        const std::string_view genre = record.text_of("genre");
        const std::string name(record.text_of("station_name"));
        const StationChoice choice = StationChoice::station(name);
        if (genre == "college" || genre == "community") {
            const std::string label = name + " - " + std::string(record.text_of("frequency"));
            (genre == "college" ? college : community).push_back({label, choice});
            all.push_back({label, choice});
        } else if (genre == "internet") {
            internet.push_back({name, choice});
            all.push_back({name + " - Internet", choice});
        }
    }
    const Entry stop{" ", StationChoice::stop()};
    StationLists lists;
    lists.college_stations = sorted_with_heads(std::move(college), "College Stations", {stop});
    lists.community_stations =
        sorted_with_heads(std::move(community), "Community Stations", {stop});
    lists.internet_stations = sorted_with_heads(std::move(internet), "Internet Stations", {stop});
    lists.all_stations = sorted_with_heads(std::move(all), "All Stations",
                                           {stop, {"Random!", StationChoice::random()}});
    return lists;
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
