#include <algorithm>
#include <optional>
#include <string>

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
    std::string bytes;
    if (const std::optional<std::size_t> size = input.regular_size()) {
        if (*size > limit) {
            throw PlaylistError({}, too_large(limit));
        }
        bytes.reserve(*size + kSlack);
    }
    // Read to the end, whatever the size said: the file may have grown or shrunk meanwhile. The
    // reserved room is filled first, and a full one is grown only when more bytes do come, so
    // a regular file is read into one allocation.
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::string more(kBlock, '\0');
    for (;;) {
        const std::size_t room = bytes.capacity() - bytes.size();
        const std::size_t before = bytes.size();
        std::size_t got = 0;
        if (room > kSlack) {
            const std::size_t want = std::min(kBlock, room - kSlack);
            bytes.resize(before + want);
            got = input.read(bytes.data() + before, want);
            bytes.resize(before + got);
        } else {
            got = input.read(more.data(), more.size());
            if (got > 0) {
                bytes.reserve(before + before / 2 + got + kSlack);
                bytes.append(more.data(), got);
            }
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() > limit) {
            throw PlaylistError({}, too_large(limit));
        }
    }
    return PlaylistBytes(std::move(bytes));
}
