/*
 * Builds the four chooser lists from the directory's station records, and turns a station choice
 * back into a record, a stream address or a name. build_station_lists fills one Entries at a time
 * by filtering the records on their genre field. sorted_with_heads then orders those entries by
 * label and copies them into a ChooserList behind a caption and the head entries. Each station
 * entry keeps its record's place in the directory vector, and StreamLookup::station reads that
 * place before it falls back to the key index. The address helpers append fixed paths to the
 * directory server text. The loopback check decides whether a remote player's random stream is
 * picked here.
 */
#include "stations/station_list.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "base/text.h"
#include "base/web_address.h"

namespace {

// One chooser's station entries while the lists are built, in directory order: each label, its
// station's key and its record's place.
struct Entries {
    TextList labels;
    TextList keys;
    std::vector<std::uint32_t> records;

    // Appends to all three vectors together, so index i names the same entry in each; the indices
    // from sorted_order rely on that.
    void add(std::string_view label, std::string_view key, std::uint32_t record) {
        labels.push_back(label);
        keys.push_back(key);
        records.push_back(record);
    }
};

// An entry put in front of the sorted stations, with the choice it stands for (stop for every
// list, and random as well for the All list).
struct Head {
    const char* label;
    StationChoice choice;
};

// An entry's place in the sort: the first 16 bytes of its label as two big-endian numbers (a
// shorter label padded with zero bytes), so that most comparisons need not read the labels at
// all; where the numbers are equal, the labels themselves decide.
struct SortKey {
    // high holds label bytes 0–7 and low holds bytes 8–15. index is the entry's place in Entries:
    // it reads the full labels on a tie and breaks the last tie.
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;
};

// Packs the 8 bytes starting at `from` into one number, first byte most significant, so comparing
// numbers agrees with comparing unsigned bytes. For example "AB" from 0 gives 0x4142000000000000,
// below "Ab" at 0x4162000000000000. Bytes past the end count as zero, so "AB" and "AB\0" get equal
// numbers and the full compare decides.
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
    // When both numbers match, the first 16 bytes are equal or only padded equal, so the whole
    // labels are compared. The index tie-break makes the order strict and repeatable, since
    // std::sort is not stable.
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
    // The caption and head label lengths are added to the entries' label bytes so that reserve
    // sizes the label text once; count is entries plus heads plus one for the caption.
    std::size_t label_bytes = std::char_traits<char>::length(caption);
    for (const Head& head : heads) {
        label_bytes += std::char_traits<char>::length(head.label);
    }
    list.reserve(order.size() + heads.size() + 1, label_bytes + entries.labels.text_bytes(),
                 entries.keys.text_bytes());
    // The caption carries no choice, so choice(0) gives nothing.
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
    // Runs one pass over all records per list, four in all. label and key are reused across
    // records to keep their allocations. The genre decides membership: college goes to College and
    // All, community to Community and All, internet to Internet and All. Any other genre appears
    // in no list.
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
            // College and community stations show their frequency, e.g. "Name - 88.1". Internet
            // stations get " - Internet" only in the All list, where they sit among local ones.
            if (local) {
                label.assign(name).append(" - ").append(record.text_of("frequency"));
            } else {
                label.assign(name).append(kind == Kind::all ? " - Internet" : "");
            }
            entries.add(label, key, place);
        }
        return entries;
    };
    // The stop entry's label is a single space.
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
    // A caption stores kNoChoice, an empty key and kNoRecord; a choice without a record also
    // stores kNoRecord.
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

// Rebuilds the StationChoice from the parallel vectors, turning kNoRecord back into no record;
// index must be below size().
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

std::string directory_address(std::string_view directory_server) {
    return std::string(directory_server) + "/xml.php";
}

std::string random_stream_address(std::string_view directory_server) {
    return std::string(directory_server) + "/chumby/random";
}

// For example, key "a b/c" becomes ".../chumby/a%20b%2Fc". Each byte at or above 0x80 is escaped
// on its own, so a multi-byte character becomes several escapes.
std::string station_address(std::string_view directory_server, std::string_view key) {
    // Percent-encoded, so that a key holding '#', '?', '%' or '/' stays one path segment.
    std::string address = std::string(directory_server) + "/chumby/";
    constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : key) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || c == '-' || c == '.' || c == '_' || c == '~' || c == '!') {
            address += static_cast<char>(c);
        } else {
            // c >> 4 and c & 15 pick the two upper-case hex digits of the byte.
            address += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return address;
}

bool is_stream_address(std::string_view url) {
    // White space and control bytes are the stream's own affair (the address reaches the player
    // quoted, as one argument), so they are escaped for the check rather than refused.
    std::string checked;
    for (const unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) {
            constexpr char hex[] = "0123456789ABCDEF";
            checked += {'%', hex[c >> 4], hex[c & 15]};
        } else {
            checked += static_cast<char>(c);
        }
    }
    const std::optional<WebAddress> address = parse_web_address(checked);
    return address && (address->is_http() || address->scheme == "mms");
}

bool is_loopback_server(std::string_view server) {
    const std::optional<WebAddress> address = parse_web_address(server);
    if (!address) {
        return false;
    }
    std::string_view host = address->host;
    // Brackets around an IPv6 literal are removed, so "[::1]" compares as "::1".
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    const bool numeric = std::all_of(host.begin(), host.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    return equals_ignoring_case(host, "localhost") || host == "::1" ||
           (numeric && host.starts_with("127."));
}

const StationRecord* StreamLookup::station(const StationChoice& choice) const {
    if (choice.kind != StationChoice::Kind::station) {
        return nullptr;
    }
    // A carried place below stations_.size() is used directly. A missing or out-of-range place
    // looks the key up in index_.
    const std::optional<std::uint32_t> place = choice.record && *choice.record < stations_.size()
                                                   ? choice.record
                                                   : index_.find(choice.key);
    return place ? &stations_[*place] : nullptr;
}

std::optional<std::string> StreamLookup::stream_url(const StationChoice& choice) const {
    // A station choice's own stream address wins over its record's; other kinds never use it.
    if (choice.kind == StationChoice::Kind::station && !choice.own_stream_url.empty()) {
        return choice.own_stream_url;
    }
    const StationRecord* record = station(choice);
    if (!record) {
        return std::nullopt;
    }
    return std::string(record->text_of("stream_url"));
}

std::string StreamLookup::station_name(const StationChoice& choice) const {
    if (choice.kind == StationChoice::Kind::station && !choice.own_name.empty()) {
        return choice.own_name;
    }
    const StationRecord* record = station(choice);
    return record ? std::string(record->text_of("station_name")) : std::string();
}

// The string_views point into stations_, which outlives the call; only the picked address is
// copied.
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
    // Seeded once per thread from random_device. Being thread_local, concurrent callers never
    // share generator state. With three usable streams the pick is uniform over 0..2.
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, streams.size() - 1);
    return std::string(streams[pick(generator)]);
}
