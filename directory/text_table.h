#pragma once

// A hash table of texts for the import's look-ups over hundreds of thousands of stations.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Texts (keys), each with a second text and a number beside it, kept in blocks of a few MiB:
// no allocation per entry, about half the memory of an unordered_map of strings, and nothing
// copied as the table grows but its slots. Entries are only ever added.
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
    // entry's value views the table's memory, valid as long as the table.
    std::pair<Entry, bool> insert(std::string_view key, std::string_view value,
                                  std::uint64_t number);
    // Sets `entry` to the entry of `key` (true); false when there is none.
    bool find(std::string_view key, Entry& entry) const;
    bool contains(std::string_view key) const;

  private:
    // Left uninitialised when made (see grow()).
    struct Slot {
        std::uint64_t hash;
        // Where the entry is, plus one: its block in the high 32 bits, its offset in the low;
        // 0 for a free slot.
        std::uint64_t at;
    };

    // The slot that holds `key`, or the free slot where it would go.
    std::size_t slot_of(std::string_view key, std::uint64_t hash) const;
    const char* entry_bytes(std::uint64_t at) const;
    std::string_view key_at(std::uint64_t at) const;
    Entry entry_at(std::uint64_t at) const;
    void grow(std::size_t slots);

    std::unique_ptr<Slot[]> slots_;  // a power of two of them, at most half full
    std::size_t slot_count_ = 0;
    // Per entry: the key's size and the value's (4 bytes each), the number (8), key, value.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    std::size_t size_ = 0;
};
