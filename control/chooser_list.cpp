#include "control/chooser_list.h"

#include <algorithm>
#include <cstdint>

#include "stations/text_order.h"

namespace {

// One chooser's station entries while the lists are built, in directory order: each label, and
// the listed station it stands for (an index into the stations' keys and places).
struct Entries {
    TextList labels;
    std::vector<std::uint32_t> stations;
    std::size_t key_bytes = 0;

    void add(std::string_view label, std::uint32_t station, std::size_t key_size) {
        labels.push_back(label);
        stations.push_back(station);
        key_bytes += key_size;
    }
};

// The listed stations: each one's key and its record's place.
struct Listed {
    TextList keys;
    std::vector<std::uint32_t> places;
};

struct Head {
    const char* label;
    StationChoice choice;
};

// Puts `entries`, sorted by label (equal labels in directory order), behind the caption and the
// head entries.
ChooserList sorted_with_heads(const Entries& entries, const Listed& listed, const char* caption,
                              std::initializer_list<Head> heads) {
    std::vector<std::uint32_t> order(entries.labels.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    sort_by_text(order, [&](std::uint32_t i) { return entries.labels[i]; });
    ChooserList list;
    std::size_t label_bytes = std::char_traits<char>::length(caption);
    for (const Head& head : heads) {
        label_bytes += std::char_traits<char>::length(head.label);
    }
    list.reserve(order.size() + heads.size() + 1, label_bytes + entries.labels.text_bytes(),
                 entries.key_bytes);
    list.add(caption, std::nullopt);
    for (const Head& head : heads) {
        list.add(head.label, head.choice);
    }
    for (const std::uint32_t index : order) {
        const std::uint32_t station = entries.stations[index];
        list.add_station(entries.labels[index], listed.keys[station], listed.places[station]);
    }
    return list;
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    // One pass over the records, each read once in directory order: every listed station's key
    // and place, and each list's labels, are made there; the lists are then sorted from these
    // compact copies rather than from the records scattered over the heap.
    Listed listed;
    Entries college, community, internet, all;
    std::string label, key;
    for (std::uint32_t place = 0; place < radio_stations.size(); ++place) {
        const StationRecord& record = radio_stations[place];
        const std::string_view genre = record.text_of("genre");
        Entries* const own = genre == "college"     ? &college
                             : genre == "community" ? &community
                             : genre == "internet"  ? &internet
                                                    : nullptr;
        if (!own) {
            continue;
        }
        const std::string_view name = record.text_of("station_name");
        assign_station_key(key, name);
        const auto station = static_cast<std::uint32_t>(listed.places.size());
        listed.keys.push_back(key);
        listed.places.push_back(place);
        if (own != &internet) {
            label.assign(name).append(" - ").append(record.text_of("frequency"));
            own->add(label, station, key.size());
        } else {
            internet.add(name, station, key.size());
            label.assign(name).append(" - Internet");
        }
        all.add(label, station, key.size());
    }
    const Head stop{" ", StationChoice::stop()};
    StationLists lists;
    lists.college_stations = sorted_with_heads(college, listed, "College Stations", {stop});
    lists.community_stations = sorted_with_heads(community, listed, "Community Stations", {stop});
    lists.internet_stations = sorted_with_heads(internet, listed, "Internet Stations", {stop});
    lists.all_stations = sorted_with_heads(all, listed, "All Stations",
                                           {stop, {"Random!", StationChoice::random()}});
    return lists;
}

void ChooserList::add(std::string_view label, const std::optional<StationChoice>& choice) {
    labels_.push_back(label);
    kinds_.push_back(choice ? static_cast<std::uint8_t>(choice->kind) : kNoChoice);
    keys_.push_back(choice ? std::string_view(choice->key) : std::string_view());
    records_.push_back(choice && choice->record ? *choice->record : kNoRecord);
}

void ChooserList::add_station(std::string_view label, std::string_view key, std::uint32_t record) {
    labels_.push_back(label);
    kinds_.push_back(static_cast<std::uint8_t>(StationChoice::Kind::station));
    keys_.push_back(key);
    records_.push_back(record);
}

std::optional<StationChoice> ChooserList::choice(std::size_t index) const {
    if (kinds_[index] == kNoChoice) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> record;
    if (records_[index] != kNoRecord) {
        record = records_[index];
    }
    return StationChoice{static_cast<StationChoice::Kind>(kinds_[index]), std::string(keys_[index]),
                         record};
}
