#pragma once

// Turns what users of internet radio have, playlists (M3U, extended M3U, PLS, XSPF) and the open
// station directories' exports (JSON, CSV), into stations for the directory file.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A place in an input: line and column, both counted from 1; column 0 when only the line is
// known.
struct TextPosition {
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const TextPosition&) const = default;
};

// "line 3" or "line 3, column 7"; empty for a position at line 0, which stands for no place.
std::string describe(TextPosition position);

// csv_export has a header naming its columns; csv_list has none, and its columns are the
// station's name and its stream address (then anything).
enum class PlaylistFormat { m3u, extended_m3u, pls, xspf, json_export, csv_export, csv_list };

// The format's name for messages, e.g. "extended M3U" or "JSON station export".
std::string_view format_name(PlaylistFormat format);

// What every imported station gets besides its name and address.
struct StationDefaults {
    std::string genre = "internet";
    std::string frequency = "-";
};

// One station ready for the directory: every field non-blank, valid UTF-8 without characters
// that XML cannot hold (not yet escaped); the address is http or https.
struct StationEntry {
    std::string name;
    std::string url;
    std::string genre;
    std::string frequency;
    TextPosition position;
};

// An entry of an input that gives no usable stream address, and why.
struct RefusedEntry {
    TextPosition position;
    std::string address;
    std::string reason;
};

// Receives a reader's entries one by one as they are read, so that an input of millions of
// entries costs no memory per entry. Either call may throw: the reader then stops and lets the
// exception pass.
class PlaylistSink {
  public:
    virtual void station(StationEntry&& station) = 0;
    virtual void refused(RefusedEntry&& entry) = 0;

  protected:
    ~PlaylistSink() = default;
};

struct PlaylistContents {
    PlaylistFormat format = PlaylistFormat::m3u;
    std::vector<StationEntry> stations;
    std::vector<RefusedEntry> refused;
};

// An input that cannot be read or is not well-formed. what() is describe(position()), ": " and
// the reason, e.g. "line 4, column 18: a quoted field is never closed"; the reason alone when
// the position is at line 0.
class PlaylistError : public std::runtime_error {
  public:
    PlaylistError(TextPosition position, const std::string& reason);
    TextPosition position() const { return position_; }

  private:
    TextPosition position_;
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

    std::string_view text() const { return owned_; }
    // How many bytes after the end of text() may be read (their values are unspecified).
    std::size_t slack() const { return owned_.capacity() - owned_.size(); }

  private:
    std::string owned_;
};

// The whole of `file`, or of standard input for "-", with room for the JSON reader's padding
// after it. Throws PlaylistError (at line 0) when it cannot be read or holds more than `limit`
// bytes; a regular file that is larger is not read at all.
PlaylistBytes read_playlist_bytes(const std::filesystem::path& file,
                                  std::size_t limit = kMaxPlaylistBytes);

// Recognises the format of `bytes` by their content (a UTF-8 byte-order mark and any mix of
// line endings allowed) and hands its stations in order to `sink`, each with `defaults`, and
// the entries without a usable address as refused; returns the format. M3U, PLS and CSV text
// that is not valid UTF-8 is read as Windows-1252. Throws PlaylistError at the first place
// where the input is not well-formed or when it is none of the formats, or what `sink` threw.
PlaylistFormat read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults,
                             PlaylistSink& sink);

// The same, with every entry gathered in memory: for inputs known to be small.
PlaylistContents read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults);

// Why `address` cannot be a stream address, e.g. "its scheme is file:, not http or https"; empty
// when it can. Only absolute http and https addresses with a host and no white space or
// control characters can.
std::string address_refusal(std::string_view address);

// The host of an http or https address, without user, port or IPv6 brackets, e.g.
// "stream.example.org" for "http://user@stream.example.org:8000/live"; empty when it has none.
std::string host_name(std::string_view address);

// A station from a name and an address as an input gives them: both trimmed, characters that
// XML cannot hold turned into spaces, a blank name replaced by the address's host name. A
// refused entry instead when the address is not usable (see address_refusal).
std::variant<StationEntry, RefusedEntry> make_station(std::string_view name,
                                                      std::string_view address,
                                                      const StationDefaults& defaults,
                                                      TextPosition position);

// `text` in UTF-8 (text that is not valid UTF-8 is read as Windows-1252) without characters
// that XML cannot hold (control characters become spaces, U+FFFE and U+FFFF are dropped) and
// without white space at its ends.
std::string clean_text(std::string_view text);
