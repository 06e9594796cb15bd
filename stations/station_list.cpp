#include "stations/station_list.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "base/text.h"

namespace {

// One chooser's station entries while the lists are built, in directory order: each label and
// its station's key.
struct Entries {
    TextList labels;
    TextList keys;

    void add(std::string_view label, std::string_view key) {
        labels.push_back(label);
        keys.push_back(key);
    }
};

struct Head {
    const char* label;
    StationChoice choice;
};

// An entry's place in the sort: the first 16 bytes of its label as two big-endian numbers (a
// shorter label padded with zero bytes), so that most comparisons need not read the labels at
// all; where the numbers are equal, the labels themselves decide.
struct SortKey {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;
};

std::uint64_t big_endian_prefix(std::string_view text, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        value = value << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    }
    return value;
}

// The entries' indices in the order of their labels, in plain byte order (every upper-case
// letter before every lower-case one); equal labels keep directory order.
std::vector<std::uint32_t> sorted_order(const TextList& labels) {
    std::vector<SortKey> keys(labels.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        keys[i] = {big_endian_prefix(labels[i], 0), big_endian_prefix(labels[i], 8), i};
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.high != b.high || a.low != b.low) {
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        }
        const int order = labels[a.index].compare(labels[b.index]);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        order[i] = keys[i].index;
    }
    return order;
}

// Puts `entries`, sorted by label, behind the caption and the head entries.
ChooserList sorted_with_heads(const Entries& entries, const char* caption,
                              std::initializer_list<Head> heads) {
    const std::vector<std::uint32_t> order = sorted_order(entries.labels);
    ChooserList list;
    std::size_t label_bytes = std::char_traits<char>::length(caption);
    for (const Head& head : heads) {
        label_bytes += std::char_traits<char>::length(head.label);
    }
    list.reserve(order.size() + heads.size() + 1, label_bytes + entries.labels.text_bytes(),
                 entries.keys.text_bytes());
    list.add(caption, std::nullopt);
    for (const Head& head : heads) {
        list.add(head.label, head.choice);
    }
    for (const std::uint32_t index : order) {
        list.add_station(entries.labels[index], entries.keys[index]);
    }
    return list;
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    // One list at a time, so that only one list's working entries exist at once.
    enum class Kind { college, community, internet, all };
    const auto entries_for = [&](Kind kind) {
        Entries entries;
        std::string label, key;
        for (const StationRecord& record : radio_stations) {
            const std::string_view genre = record.text_of("genre");
            const bool local = genre == "college" || genre == "community";
            const bool wanted = kind == Kind::all        ? local || genre == "internet"
                                : kind == Kind::internet ? genre == "internet"
                                : kind == Kind::college  ? genre == "college"
                                                         : genre == "community";
            if (!wanted) {
                continue;
            }
            const std::string_view name = record.text_of("station_name");
            assign_station_key(key, name);
            if (local) {
                label.assign(name).append(" - ").append(record.text_of("frequency"));
            } else {
                label.assign(name).append(kind == Kind::all ? " - Internet" : "");
            }
            entries.add(label, key);
        }
        return entries;
    };
    const Head stop{" ", StationChoice::stop()};
    StationLists lists;
    lists.college_stations =
        sorted_with_heads(entries_for(Kind::college), "College Stations", {stop});
    lists.community_stations =
        sorted_with_heads(entries_for(Kind::community), "Community Stations", {stop});
    lists.internet_stations =
        sorted_with_heads(entries_for(Kind::internet), "Internet Stations", {stop});
    lists.all_stations = sorted_with_heads(entries_for(Kind::all), "All Stations",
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
    return StationChoice{static_cast<StationChoice::Kind>(kinds_[index]),
                         std::string(keys_[index])};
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
    const std::string scheme = lower_case(url.substr(0, url.find("://")));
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
