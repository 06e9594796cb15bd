#pragma once

// What every playlist and export reader makes of its input: places in it, station entries and
// refused entries handed to a sink, and the error for input that is not well-formed; and the
// rules that make a station of a name and an address.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// A place in an input: line and column, both counted from 1; column 0 when only the line is
// known.
struct TextPosition {
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const TextPosition&) const = default;
};

// Counts the lines and columns of one input up to byte offsets (playlists/playlist_text.h).
class PositionCounter;

// Where an entry stands when its reader knows only its byte offset (the JSON export reader):
// the line and column are counted only when a message names the place.
struct LaterPosition {
    PositionCounter* counter = nullptr;
    std::size_t offset = 0;
};

// "line 3" or "line 3, column 7"; empty for a position at line 0, which stands for no place.
std::string describe(TextPosition position);

// csv_export has a header naming its columns; csv_list has none, and its columns are the
// station's name and its stream address (then anything).
// station_directory is this program's own directory format (stations.xml, favourites.xml).
enum class PlaylistFormat {
    m3u,
    extended_m3u,
    pls,
    xspf,
    json_export,
    csv_export,
    csv_list,
    station_directory
};

// The format's name for messages, e.g. "extended M3U playlist" or "JSON station export".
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
    // Set instead of `position` by a reader that counts lines only when asked; valid while the
    // sink handles the entry.
    LaterPosition later;

    // The entry's position, counted now when the reader left it for later.
    TextPosition place() const;
};

// An entry of an input that gives no usable stream address, and why.
struct RefusedEntry {
    TextPosition position;
    std::string address;
    std::string reason;
    LaterPosition later;  // as for StationEntry

    TextPosition place() const;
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

// Whether `text` can be the scheme of an address: a letter, then letters, digits, '+', '-' and
// '.' (RFC 3986).
bool is_address_scheme(std::string_view text);

// Why `address` cannot be a stream address, e.g. "its scheme is file:, not http or https"; empty
// when it can. Only absolute http and https addresses with a host and no white space or
// control characters can.
std::string address_refusal(std::string_view address);

// The host of an http or https address, without user, port or IPv6 brackets, e.g.
// "stream.example.org" for "http://user@stream.example.org:8000/live"; empty when it has none.
std::string host_name(std::string_view address);

// `text` in UTF-8 (text that is not valid UTF-8 is read as Windows-1252) without characters
// that XML cannot hold (control characters become spaces, U+FFFE and U+FFFF are dropped) and
// without white space at its ends.
std::string clean_text(std::string_view text);

// A station from a name and an address as an input gives them: both trimmed, characters that
// XML cannot hold turned into spaces, a blank name replaced by the address's host name. A
// refused entry instead when the address is not usable (see address_refusal).
std::variant<StationEntry, RefusedEntry> make_station(std::string_view name,
                                                      std::string_view address,
                                                      const StationDefaults& defaults,
                                                      TextPosition position);

// The directory's kind of station ("college", "community" or "internet") that a genre or a list
// of tags names: the first tag, in the order given, that holds one of the three as a word, in
// any case ("jazz, College Radio" is college). Tags are separated by ',', ';', '/' or '|'.
// Empty when none does: the import's default kind then stands.
std::string station_kind(std::string_view genres);

// Hands a reader's stations and refused entries to a sink under the rules of make_station().
class StationCollector {
  public:
    StationCollector(const StationDefaults& defaults, PlaylistSink& sink)
        : defaults_(defaults), sink_(sink) {}
    void add(std::string_view name, std::string_view address, TextPosition position);
    // The same for an input that names the station's own genre (or tags) and frequency: the
    // kind its genre names (see station_kind) and a frequency that is not blank are kept, the
    // defaults stand for the rest.
    void add(std::string_view name, std::string_view address, std::string_view genre,
             std::string_view frequency, TextPosition position);
    void refuse(TextPosition position, std::string_view address, std::string reason);
    // The same for an entry whose place is known by its byte offset alone, counted into a line
    // and column by `counter` only when a message names it.
    void add(std::string_view name, std::string_view address, std::string_view genre,
             std::string_view frequency, LaterPosition position);
    void refuse(LaterPosition position, std::string_view address, std::string reason);

  private:
    void hand_over(std::variant<StationEntry, RefusedEntry>&& made, LaterPosition later = {});

    const StationDefaults& defaults_;
    PlaylistSink& sink_;
};
