#pragma once

// A hash table of texts for the import's look-ups over hundreds of thousands of stations.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Texts (keys), each with a second text and a number beside it, all kept in one block of
// memory: no allocation per entry, and about half the memory of an unordered_map of strings.
// Entries are only ever added.
class TextTable {
  public:
    struct Entry {
        std::string_view value;
        std::uint64_t number = 0;
    };

    // Room for `entries` entries in all without rebuilding the table.
    void reserve(std::size_t entries);
    std::size_t size() const { return size_; }

    // Adds `key` with `value` and `number` when it is not there; returns the entry of `key` and
    // whether it was added (when not, the entry is the one already there, unchanged). The
    // entry's value is valid until the next insert().
    std::pair<Entry, bool> insert(std::string_view key, std::string_view value,
                                  std::uint64_t number);
    // Sets `entry` to the entry of `key` (true); false when there is none. The entry's value
    // views the table's memory: valid until the next insert().
    bool find(std::string_view key, Entry& entry) const;
    bool contains(std::string_view key) const;

  private:
    struct Slot {
        std::uint64_t hash = 0;
        // One past the entry's offset in bytes_; 0 for a free slot.
        std::size_t at = 0;
    };

    // The slot that holds `key`, or the free slot where it would go.
    std::size_t slot_of(std::string_view key, std::uint64_t hash) const;
    std::string_view key_at(std::size_t at) const;
    Entry entry_at(std::size_t at) const;
    void grow(std::size_t slots);

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    // Per entry: the key's size and the value's (4 bytes each), the number (8), key, value.
    std::string bytes_;
    std::size_t size_ = 0;
};
