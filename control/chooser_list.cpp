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

// The listed stations: each one's key (from the index when there is one) and its record's place.
struct Listed {
    const StationIndex* index = nullptr;
    TextList keys;
    std::vector<std::uint32_t> places;

    std::string_view key(std::uint32_t station) const {
        return index ? index->key(places[station]) : keys[station];
    }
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
        list.add_station(entries.labels[index], listed.key(station), listed.places[station]);
    }
    return list;
}

// The all-stations list merged from the three sorted lists: a college or community station has
// the same label there, an internet station its name followed by " - Internet"; equal labels go
// in directory order. False, with `lists.all_stations` unfinished, when the internet stations do
// not keep their order with that suffix (a name followed by a byte below '-' in another name).
bool merged_into_all(StationLists& lists, std::initializer_list<Head> heads) {
    constexpr std::size_t kHeads = 2;  // the caption and the stop entry of each list
    constexpr std::string_view kSuffix = " - Internet";
    const ChooserList* const sources[3] = {&lists.college_stations, &lists.community_stations,
                                           &lists.internet_stations};
    std::size_t at[3] = {kHeads, kHeads, kHeads};
    std::size_t count = heads.size() + 1;
    std::size_t label_bytes = std::char_traits<char>::length("All Stations");
    std::size_t key_bytes = 0;
    for (const Head& head : heads) {
        label_bytes += std::char_traits<char>::length(head.label);
    }
    for (const ChooserList* source : sources) {
        count += source->size() - kHeads;
        label_bytes += source->labels().text_bytes();
        key_bytes += source->key_bytes();
    }
    label_bytes += kSuffix.size() * (lists.internet_stations.size() - kHeads);
    ChooserList& all = lists.all_stations;
    all = ChooserList();
    all.reserve(count, label_bytes, key_bytes);
    all.add("All Stations", std::nullopt);
    for (const Head& head : heads) {
        all.add(head.label, head.choice);
    }
    // Each source's next label and its sort key.
    std::string joined, last_joined;
    std::string_view label[3];
    text_order_detail::SortKey key[3];
    const auto load = [&](int source) {
        if (at[source] == sources[source]->size()) {
            return true;
        }
        if (source == 2) {
            last_joined.swap(joined);
            joined.assign(sources[2]->label(at[2])).append(kSuffix);
            if (at[2] > kHeads && joined < last_joined) {
                return false;
            }
            label[2] = joined;
        } else {
            label[source] = sources[source]->label(at[source]);
        }
        key[source] = text_order_detail::sort_key(label[source], 0);
        return true;
    };
    const auto before = [&](int a, int b) {
        if (key[a].high != key[b].high) {
            return key[a].high < key[b].high;
        }
        if (key[a].low != key[b].low) {
            return key[a].low < key[b].low;
        }
        const int order = label[a].compare(label[b]);
        return order != 0 ? order < 0
                          : sources[a]->record_place(at[a]) < sources[b]->record_place(at[b]);
    };
    for (int source = 0; source < 3; ++source) {
        if (!load(source)) {
            return false;
        }
    }
    for (;;) {
        int next = -1;
        for (int source = 0; source < 3; ++source) {
            if (at[source] < sources[source]->size() && (next < 0 || before(source, next))) {
                next = source;
            }
        }
        if (next < 0) {
            return true;
        }
        all.add_entry_of(*sources[next], at[next], label[next]);
        ++at[next];
        if (!load(next)) {
            return false;
        }
    }
}

}  // namespace

namespace {

StationLists build_lists(const std::vector<StationRecord>& radio_stations,
                         const StationIndex* index) {
    // One pass over the records, each read once in directory order: every listed station's key
    // and place, and each list's labels, are made there; the lists are then sorted from these
    // compact copies rather than from the records scattered over the heap.
    Listed listed;
    listed.index = index;
    Entries college, community, internet;
    std::string label, own_key;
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
        std::string_view key;
        if (index) {
            key = index->key(place);
        } else {
            assign_station_key(own_key, name);
            listed.keys.push_back(own_key);
            key = own_key;
        }
        const auto station = static_cast<std::uint32_t>(listed.places.size());
        listed.places.push_back(place);
        if (own != &internet) {
            label.assign(name).append(" - ").append(record.text_of("frequency"));
            own->add(label, station, key.size());
        } else {
            internet.add(name, station, key.size());
        }
    }
    const Head stop{" ", StationChoice::stop()};
    const Head random{"Random!", StationChoice::random()};
    StationLists lists;
    lists.college_stations = sorted_with_heads(college, listed, "College Stations", {stop});
    lists.community_stations = sorted_with_heads(community, listed, "Community Stations", {stop});
    lists.internet_stations = sorted_with_heads(internet, listed, "Internet Stations", {stop});
    if (!merged_into_all(lists, {stop, random})) {
        // Some internet stations sort otherwise with " - Internet" behind their names: the
        // whole list is sorted from its labels.
        Entries all;
        for (std::uint32_t station = 0; station < listed.places.size(); ++station) {
            const StationRecord& record = radio_stations[listed.places[station]];
            const std::string_view name = record.text_of("station_name");
            if (record.text_of("genre") == "internet") {
                label.assign(name).append(" - Internet");
            } else {
                label.assign(name).append(" - ").append(record.text_of("frequency"));
            }
            all.add(label, station, listed.key(station).size());
        }
        lists.all_stations = sorted_with_heads(all, listed, "All Stations", {stop, random});
    }
    return lists;
}

}  // namespace

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations) {
    return build_lists(radio_stations, nullptr);
}

StationLists build_station_lists(const std::vector<StationRecord>& radio_stations,
                                 const StationIndex& index) {
    return build_lists(radio_stations, &index);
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

void ChooserList::add_entry_of(const ChooserList& other, std::size_t index,
                               std::string_view label) {
    labels_.push_back(label);
    kinds_.push_back(other.kinds_[index]);
    keys_.push_back(other.keys_[index]);
    records_.push_back(other.records_[index]);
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
