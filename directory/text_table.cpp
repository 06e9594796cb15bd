/*
 * Implements an insert-only hash table with open addressing, whose slots hold only a hash and a
 * packed position, while keys, values and numbers lie back to back in large byte blocks. insert
 * grows the slots to keep them at most half full, finds the key's slot by linear probing in
 * slot_of, and appends a new entry to the last block or to a fresh one. Growing rehashes only the
 * slots from their stored hashes, so entries, and the string_views handed out over them, never
 * move.
 */
#include "directory/text_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "base/large_memory.h"

namespace {

// Header: key size (4 bytes), value size (4), number (8); key and value bytes follow.
constexpr std::size_t kHeader = 4 + 4 + 8;
// Entries go into blocks of this size (one of its own for a larger entry).
constexpr std::size_t kBlock = std::size_t{4} << 20;

// memcpy rather than a pointer cast, since an entry can start at any byte offset.
std::uint32_t size_at(const char* data) {
    std::uint32_t size = 0;
    std::memcpy(&size, data, sizeof size);
    return size;
}

}  // namespace

void TextTable::reserve(std::size_t entries) {
    std::size_t slots = 16;
    // The smallest power of two, at least 16, that stays at most half full: 20 entries go from 16
    // to 32 to 64, since 32 / 2 = 16 is still below 20.
    while (slots / 2 < entries) {
        slots *= 2;
    }
    // Never shrinks: a smaller request leaves the table as it is.
    if (slots > slot_count_) {
        grow(slots);
    }
}

const char* TextTable::entry_bytes(std::uint64_t at) const {
    return blocks_[at >> 32].get() + (at & 0xFFFFFFFFu);
}

std::string_view TextTable::key_at(std::uint64_t at) const {
    const char* entry = entry_bytes(at);
    return {entry + kHeader, size_at(entry)};
}

TextTable::Entry TextTable::entry_at(std::uint64_t at) const {
    const char* entry = entry_bytes(at);
    Entry found;
    found.value = std::string_view(entry + kHeader + size_at(entry), size_at(entry + 4));
    std::memcpy(&found.number, entry + 8, sizeof found.number);
    return found;
}

std::size_t TextTable::slot_of(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slot_count_ - 1;
    // Linear probing with wrap-around; it ends because the table is never more than half full, so
    // a free slot always exists.
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        // A stored at of 0 marks a free slot; comparing hashes first spares most key comparisons.
        if (slot.at == 0 || (slot.hash == hash && key_at(slot.at - 1) == key)) {
            return index;
        }
    }
}

void TextTable::grow(std::size_t slots) {
    // Large pages asked for before the slots are first written: a few faults, not thousands.
    auto grown = std::make_unique_for_overwrite<Slot[]>(slots);
    prefer_large_pages(grown.get(), slots * sizeof(Slot));
    std::fill_n(grown.get(), slots, Slot{0, 0});
    const std::size_t mask = slots - 1;
    for (std::size_t i = 0; i < slot_count_; ++i) {
        const Slot& slot = slots_[i];
        if (slot.at != 0) {
            // Stored hashes are reused, so no key is read again, and since keys are unique the
            // first free slot is the right one.
            std::size_t index = slot.hash & mask;
            while (grown[index].at != 0) {
                index = (index + 1) & mask;
            }
            grown[index] = slot;
        }
    }
    slots_ = std::move(grown);
    slot_count_ = slots;
}

std::pair<TextTable::Entry, bool> TextTable::insert(std::string_view key, std::string_view value,
                                                    std::uint64_t number) {
    if (key.size() > UINT32_MAX || value.size() > UINT32_MAX) {
        throw std::length_error("a text too long for the table");
    }
    // Grown before probing so the slot found below stays valid; with 16 slots the 8th entry fits
    // ((7 + 1) * 2 = 16) and the 9th doubles them to 32, even when its key is already there.
    if ((size_ + 1) * 2 > slot_count_) {
        grow(slot_count_ == 0 ? 16 : slot_count_ * 2);
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::size_t index = slot_of(key, hash);
    if (slots_[index].at != 0) {
        return {entry_at(slots_[index].at - 1), false};
    }
    const std::size_t need = kHeader + key.size() + value.size();
    // When the last block cannot hold the entry, a new one is started and the rest of the old one
    // stays unused; an entry over 4 MiB gets a block of exactly its size.
    if (blocks_.empty() || block_size_ - block_used_ < need) {
        block_size_ = std::max(kBlock, need);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        prefer_large_pages(blocks_.back().get(), block_size_);
        block_used_ = 0;
    }
    char* entry = blocks_.back().get() + block_used_;
    const auto key_size = static_cast<std::uint32_t>(key.size());
    const auto value_size = static_cast<std::uint32_t>(value.size());
    std::memcpy(entry, &key_size, 4);
    std::memcpy(entry + 4, &value_size, 4);
    std::memcpy(entry + 8, &number, 8);
    std::copy(key.begin(), key.end(), entry + kHeader);
    std::copy(value.begin(), value.end(), entry + kHeader + key.size());
    // At offset 100 of the third block (index 2), at is (2 << 32) | 100, and the slot stores that
    // plus one.
    const std::uint64_t at = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | block_used_;
    block_used_ += need;
    slots_[index] = {hash, at + 1};
    ++size_;
    return {entry_at(at), true};
}

bool TextTable::find(std::string_view key, Entry& entry) const {
    // With no slots, slot_of's mask of slot_count_ - 1 would wrap around, so an empty table
    // answers at once.
    if (slot_count_ == 0) {
        return false;
    }
    const std::size_t index = slot_of(key, std::hash<std::string_view>{}(key));
    if (slots_[index].at == 0) {
        return false;
    }
    entry = entry_at(slots_[index].at - 1);
    return true;
}

bool TextTable::contains(std::string_view key) const {
    Entry entry;
    return find(key, entry);
}
