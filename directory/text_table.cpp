#include "directory/text_table.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

constexpr std::size_t kHeader = 4 + 4 + 8;

std::uint32_t size_at(const char* data) {
    std::uint32_t size = 0;
    std::memcpy(&size, data, sizeof size);
    return size;
}

}  // namespace

void TextTable::reserve(std::size_t entries) {
    std::size_t slots = 16;
    while (slots / 2 < entries) {
        slots *= 2;
    }
    if (slots > slots_.size()) {
        grow(slots);
    }
}

std::string_view TextTable::key_at(std::size_t at) const {
    const char* entry = bytes_.data() + at;
    return {entry + kHeader, size_at(entry)};
}

TextTable::Entry TextTable::entry_at(std::size_t at) const {
    const char* entry = bytes_.data() + at;
    Entry found;
    found.value = std::string_view(entry + kHeader + size_at(entry), size_at(entry + 4));
    std::memcpy(&found.number, entry + 8, sizeof found.number);
    return found;
}

std::size_t TextTable::slot_of(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.at == 0 || (slot.hash == hash && key_at(slot.at - 1) == key)) {
            return index;
        }
    }
}

void TextTable::grow(std::size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    const std::size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.at != 0) {
            std::size_t index = slot.hash & mask;
            while (slots_[index].at != 0) {
                index = (index + 1) & mask;
            }
            slots_[index] = slot;
        }
    }
}

std::pair<TextTable::Entry, bool> TextTable::insert(std::string_view key, std::string_view value,
                                                    std::uint64_t number) {
    if (key.size() > UINT32_MAX || value.size() > UINT32_MAX) {
        throw std::length_error("a text too long for the table");
    }
    if ((size_ + 1) * 2 > slots_.size()) {
        grow(slots_.empty() ? 16 : slots_.size() * 2);
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::size_t index = slot_of(key, hash);
    if (slots_[index].at != 0) {
        return {entry_at(slots_[index].at - 1), false};
    }
    const std::size_t at = bytes_.size();
    const auto key_size = static_cast<std::uint32_t>(key.size());
    const auto value_size = static_cast<std::uint32_t>(value.size());
    char header[kHeader];
    std::memcpy(header, &key_size, 4);
    std::memcpy(header + 4, &value_size, 4);
    std::memcpy(header + 8, &number, 8);
    bytes_.append(header, kHeader);
    bytes_.append(key);
    bytes_.append(value);
    slots_[index] = {hash, at + 1};
    ++size_;
    return {entry_at(at), true};
}

bool TextTable::find(std::string_view key, Entry& entry) const {
    if (slots_.empty()) {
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
