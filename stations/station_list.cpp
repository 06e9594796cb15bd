#include "stations/station_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <random>

namespace {

// One chooser's station entries while the lists are built, in directory order.
struct Entries {
    std::vector<std::string> labels;
    std::vector<StationChoice> choices;

    void add(std::string label, StationChoice choice) {
        labels.push_back(std::move(label));
        choices.push_back(std::move(choice));
    }
};

struct Head {
    const char* label;
    StationChoice choice;
};

// Sorts `entries` by label in plain byte order (every upper-case letter before every lower-case
// one) and puts them behind the caption and the head entries. The sort moves only indices: a
// directory has tens of thousands of entries.
ChooserList sorted_with_heads(Entries entries, const char* caption,
                              std::initializer_list<Head> heads) {
    std::vector<std::uint32_t> order(entries.labels.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entries.labels[a] < entries.labels[b];
    });
    ChooserList list;
    list.labels.reserve(order.size() + heads.size() + 1);
    list.choices.reserve(order.size() + heads.size() + 1);
    list.labels.emplace_back(caption);
    list.choices.emplace_back(std::nullopt);
    for (const Head& head : heads) {
        list.labels.emplace_back(head.label);
        list.choices.emplace_back(head.choice);
    }
    for (const std::uint32_t index : order) {
        list.labels.push_back(std::move(entries.labels[index]));
        list.choices.emplace_back(std::move(entries.choices[index]));
    }
    return list;
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    Entries all, college, community, internet;
    all.labels.reserve(radio_stations.size());
    all.choices.reserve(radio_stations.size());
    for (const StationRecord& record : radio_stations) {
        const std::string_view genre = record.text_of("genre");
        const bool local = genre == "college" || genre == "community";
        if (!local && genre != "internet") {
            continue;
        }
        const std::string_view name = record.text_of("station_name");
        StationChoice choice = StationChoice::station(name);
        if (local) {
            std::string label;
            const std::string_view frequency = record.text_of("frequency");
            label.reserve(name.size() + 3 + frequency.size());
            label.append(name).append(" - ").append(frequency);
            all.add(label, choice);
            (genre == "college" ? college : community).add(std::move(label), std::move(choice));
        } else {
            all.add(std::string(name) + " - Internet", choice);
            internet.add(std::string(name), std::move(choice));
        }
    }
    const Head stop{" ", StationChoice::stop()};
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
