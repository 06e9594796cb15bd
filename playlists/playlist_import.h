#pragma once

// Turns what users of internet radio have, playlists (M3U, extended M3U, PLS, XSPF) and the open
// station directories' exports (JSON, CSV), into stations for the directory file.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playlists/playlist_entries.h"

struct PlaylistContents {
    PlaylistFormat format = PlaylistFormat::m3u;
    std::vector<StationEntry> stations;
    std::vector<RefusedEntry> refused;
};

// The largest input read, in bytes (256 MiB): the open directories' full exports are about
// 60 MB, and a directory file made from more would be over what the program downloads.
inline constexpr std::size_t kMaxPlaylistBytes = std::size_t{256} << 20;

// The bytes of an input, read into memory with some slack after them. (Not mapped: a file cut
// short while it is mapped would end the program with a bus error.)
class PlaylistBytes {
  public:
    PlaylistBytes() = default;
    // Bytes already in memory, e.g. from a test.
    explicit PlaylistBytes(std::string bytes) : owned_(std::move(bytes)) {}
    // The first `size` bytes of `buffer`, which holds `capacity` (see read_playlist_bytes).
    PlaylistBytes(std::unique_ptr<char[]> buffer, std::size_t size, std::size_t capacity)
        : buffer_(std::move(buffer)), size_(size), capacity_(capacity) {}

    std::string_view text() const {
        return buffer_ ? std::string_view(buffer_.get(), size_) : std::string_view(owned_);
    }
    // How many bytes after the end of text() may be read (their values are unspecified).
    std::size_t slack() const {
        return buffer_ ? capacity_ - size_ : owned_.capacity() - owned_.size();
    }

  private:
    std::string owned_;
    // Read from a file: memory that is not cleared before the bytes are read into it.
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The whole of `file`, or of standard input for "-", with room for the JSON reader's padding
// after it. Throws PlaylistError (at line 0) when it cannot be read or holds more than `limit`
// bytes; a regular file that is larger is not read at all.
PlaylistBytes read_playlist_bytes(const std::filesystem::path& file,
                                  std::size_t limit = kMaxPlaylistBytes);

// Recognises the format of `bytes` by their content (a UTF-8 or UTF-16 byte-order mark and any
// mix of line endings allowed) and hands its stations in order to `sink`, each with
// `defaults`, and the entries without a usable address as refused; returns the format. Text
// with a UTF-16 byte-order mark is read as UTF-16; M3U, PLS and CSV text that is not valid
// UTF-8 is read as Windows-1252. Throws PlaylistError at the first place where the input is not
// well-formed or when it is none of the formats, or what `sink` threw.
PlaylistFormat read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults,
                             PlaylistSink& sink);

// The same, with every entry gathered in memory: for inputs known to be small.
PlaylistContents read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults);
