#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stations/station_choice.h"
#include "stations/station_record.h"
#include "stations/text_list.h"

// One chooser's entries: the labels it shows, in order, and beside each what choosing it means
// (nothing for the caption at the head). Held compactly: a directory's lists have tens of
// thousands of entries for the whole run.
class ChooserList {
  public:
    void reserve(std::size_t count, std::size_t label_bytes, std::size_t key_bytes) {
        labels_.reserve(count, label_bytes);
        kinds_.reserve(count);
        keys_.reserve(count, key_bytes);
        records_.reserve(count);
    }
    // Adds an entry at the end.
    void add(std::string_view label, const std::optional<StationChoice>& choice);
    // The same for the choice of the station at directory place `record`, whose key is `key`.
    void add_station(std::string_view label, std::string_view key, std::uint32_t record);
    // Adds entry `index` of `other` at the end, its choice as it is, shown as `label`.
    void add_entry_of(const ChooserList& other, std::size_t index, std::string_view label);

    std::size_t size() const { return labels_.size(); }
    const TextList& labels() const { return labels_; }
    std::string_view label(std::size_t index) const { return labels_[index]; }
    // What choosing entry `index` means; nothing for a caption.
    std::optional<StationChoice> choice(std::size_t index) const;
    // The directory place of the station entry `index` chooses, or 0xffffffff for any other.
    std::uint32_t record_place(std::size_t index) const { return records_[index]; }
    // The bytes of the entries' keys together.
    std::size_t key_bytes() const { return keys_.text_bytes(); }

  private:
    // Beside each label: its choice's kind, or kNoChoice, its key (empty but for stations) and
    // its record's place (kNoRecord but for stations).
    static constexpr std::uint8_t kNoChoice = 0xff;
    static constexpr std::uint32_t kNoRecord = 0xffffffff;

    TextList labels_;
    std::vector<std::uint8_t> kinds_;
    TextList keys_;
    std::vector<std::uint32_t> records_;
};

// The four chooser lists, each with its head entries in front of the sorted labels.
struct StationLists {
    ChooserList all_stations;
    ChooserList college_stations;
    ChooserList community_stations;
    ChooserList internet_stations;
};

// Builds the four chooser lists from the directory's records; each station entry knows its
// record's place in `radio_stations`.
StationLists build_station_lists(const std::vector<StationRecord>& radio_stations);
// The same, taking each station's key from `index`, the index of `radio_stations`.
StationLists build_station_lists(const std::vector<StationRecord>& radio_stations,
                                 const StationIndex& index);
