#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/large_memory.h"
#include "playlists/input_file.h"
#include "playlists/playlist_import.h"

namespace {

// Room after the bytes that the JSON reader may read (simdjson's padding is 64 bytes).
constexpr std::size_t kSlack = 64;

std::string too_large(std::size_t limit) {
    return "it is larger than " + std::to_string(limit >> 20) +
           " MiB, the limit for an input (full station exports are about 60 MB)";
}

}  // namespace

PlaylistBytes read_playlist_bytes(const std::filesystem::path& file, std::size_t limit) {
    InputFile input(file);
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::size_t capacity = kBlock + kSlack;
    if (const std::optional<std::size_t> size = input.regular_size()) {
        if (*size > limit) {
            throw PlaylistError({}, too_large(limit));
        }
        capacity = *size + kSlack;
    }
    // Memory the bytes are read into as it is, without clearing it first (a std::string would
    // write every byte twice), in large pages where the system has them.
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    prefer_large_pages(buffer.get(), capacity);
    std::size_t size = 0;
    // Read to the end, whatever the size said: the file may have grown or shrunk meanwhile. The
    // room is filled first, and a full one is grown only when more bytes do come, so a regular
    // file is read into one allocation.
    std::unique_ptr<char[]> more;
    for (;;) {
        std::size_t got = 0;
        if (const std::size_t room = capacity - size - kSlack; room > 0) {
            got = input.read(buffer.get() + size, room);
            size += got;
        } else {
            if (!more) {
                more = std::make_unique_for_overwrite<char[]>(kBlock);
            }
            got = input.read(more.get(), kBlock);
            if (got > 0) {
                const std::size_t grown = size + size / 2 + got + kSlack;
                auto larger = std::make_unique_for_overwrite<char[]>(grown);
                prefer_large_pages(larger.get(), grown);
                std::copy_n(buffer.get(), size, larger.get());
                std::copy_n(more.get(), got, larger.get() + size);
                buffer = std::move(larger);
                capacity = grown;
                size += got;
            }
        }
        if (got == 0) {
            break;
        }
        if (size > limit) {
            throw PlaylistError({}, too_large(limit));
        }
    }
    // The slack is read by the JSON parser, never used: cleared, so that it is defined.
    std::fill_n(buffer.get() + size, capacity - size, '\0');
    return PlaylistBytes(std::move(buffer), size, capacity);
}
