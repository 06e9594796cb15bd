#include "control/chooser_list.h"

#include <algorithm>
#include <cstdint>

namespace {

// One chooser's station entries while the lists are built, in directory order: each label, its
// station's key and its record's place.
struct Entries {
    TextList labels;
    TextList keys;
    std::vector<std::uint32_t> records;

    void add(std::string_view label, std::string_view key, std::uint32_t record) {
        labels.push_back(label);
        keys.push_back(key);
        records.push_back(record);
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
        list.add_station(entries.labels[index], entries.keys[index], entries.records[index]);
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
        for (std::uint32_t place = 0; place < radio_stations.size(); ++place) {
            const StationRecord& record = radio_stations[place];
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
            entries.add(label, key, place);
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
