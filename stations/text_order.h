#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Sorting many texts in plain byte order (every upper-case letter before every lower-case one, a
// shorter text before a longer one it begins), as the chooser lists and the station index do.

namespace text_order_detail {

inline std::uint64_t big_endian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// An item's place in the sort: the first 16 bytes of its text as two big-endian numbers (a
// shorter text padded with zero bytes), so that most comparisons need not read the texts.
struct SortKey {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t id;
};

inline SortKey sort_key(std::string_view text, std::uint32_t id) {
    const auto* const data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Read in place where the text has 8 bytes or more: no copy into a padded buffer. The last 8
    // bytes, shifted up, give the bytes from the 9th on, zeros behind them.
    if (size >= 16) {
        return {big_endian(data), big_endian(data + 8), id};
    }
    if (size > 8) {
        return {big_endian(data), big_endian(data + size - 8) << (8 * (16 - size)), id};
    }
    unsigned char bytes[16] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), sizeof bytes));
    return {big_endian(bytes), big_endian(bytes + 8), id};
}

inline unsigned digit(const SortKey& key, int byte) {
    return byte < 8 ? static_cast<unsigned>(key.high >> (56 - 8 * byte)) & 0xffu
                    : static_cast<unsigned>(key.low >> (56 - 8 * (byte - 8))) & 0xffu;
}

}  // namespace text_order_detail

// Puts `ids` in the order of their texts (`text_of(id)`, a string_view), and ids of equal texts in
// ascending order: for ids given in ascending order, a stable sort by text. The first 16 bytes of
// each text are sorted by radix (comparisons of random texts cost a mispredicted branch each),
// skipping the bytes that all texts share; texts alike in those 16 bytes are then compared whole.
template <typename TextOf>
void sort_by_text(std::vector<std::uint32_t>& ids, const TextOf& text_of) {
    using text_order_detail::digit;
    using text_order_detail::SortKey;
    const std::size_t count = ids.size();
    std::vector<SortKey> keys;
    keys.reserve(count);
    std::uint64_t high_and = ~std::uint64_t{0}, high_or = 0, low_and = ~std::uint64_t{0},
                  low_or = 0;
    for (const std::uint32_t id : ids) {
        const SortKey key = text_order_detail::sort_key(text_of(id), id);
        high_and &= key.high;
        high_or |= key.high;
        low_and &= key.low;
        low_or |= key.low;
        keys.push_back(key);
    }
    const auto whole_order = [&](const SortKey& a, const SortKey& b) {
        if (a.high != b.high) {
            return a.high < b.high;
        }
        if (a.low != b.low) {
            return a.low < b.low;
        }
        const int order = std::string_view(text_of(a.id)).compare(text_of(b.id));
        return order != 0 ? order < 0 : a.id < b.id;
    };
    if (count < 256) {
        std::sort(keys.begin(), keys.end(), whole_order);
    } else {
        // The bytes in which some texts differ, least significant first.
        int bytes[16];
        int byte_count = 0;
        for (int byte = 15; byte >= 0; --byte) {
            const std::uint64_t differ = byte < 8 ? high_and ^ high_or : low_and ^ low_or;
            if ((differ >> (56 - 8 * (byte % 8)) & 0xff) != 0) {
                bytes[byte_count++] = byte;
            }
        }
        std::vector<std::uint32_t> counts(std::size_t{256} * static_cast<std::size_t>(byte_count));
        for (const SortKey& key : keys) {
            for (int b = 0; b < byte_count; ++b) {
                ++counts[256 * static_cast<std::size_t>(b) + digit(key, bytes[b])];
            }
        }
        std::vector<SortKey> spare(count);
        for (int b = 0; b < byte_count; ++b) {
            // Stable: keys equal in this byte keep the order the earlier bytes gave them.
            std::uint32_t* const starts = &counts[256 * static_cast<std::size_t>(b)];
            std::uint32_t sum = 0;
            for (int value = 0; value < 256; ++value) {
                const std::uint32_t here = starts[value];
                starts[value] = sum;
                sum += here;
            }
            for (const SortKey& key : keys) {
                spare[starts[digit(key, bytes[b])]++] = key;
            }
            keys.swap(spare);
        }
        // Texts alike in their first 16 bytes.
        for (std::size_t first = 0; first < count;) {
            std::size_t end = first + 1;
            while (end < count && keys[end].high == keys[first].high &&
                   keys[end].low == keys[first].low) {
                ++end;
            }
            if (end - first > 1) {
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first),
                          keys.begin() + static_cast<std::ptrdiff_t>(end), whole_order);
            }
            first = end;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        ids[i] = keys[i].id;
    }
}
