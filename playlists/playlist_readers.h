#pragma once

// The format readers behind read_playlist() and what they share. Each takes the whole input,
// without a byte-order mark (XSPF keeps it for its XML reader) and, for M3U, PLS and CSV, in
// UTF-8, and throws PlaylistError where it is not well-formed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "playlists/playlist_import.h"

// Hands a reader's stations and refused entries to a sink under the rules of make_station().
class StationCollector {
  public:
    StationCollector(const StationDefaults& defaults, PlaylistSink& sink)
        : defaults_(defaults), sink_(sink) {}
    void add(std::string_view name, std::string_view address, TextPosition position);
    void refuse(TextPosition position, std::string_view address, std::string reason);

  private:
    const StationDefaults& defaults_;
    PlaylistSink& sink_;
};

// The offset of the first '\r' or '\n' of `text` from `offset` on; npos when there is none.
// (string_view::find_first_of calls memchr for every byte.)
std::size_t next_line_break(std::string_view text, std::size_t offset);

// Lines of text ended by "\r\n", "\n" or "\r" in any mix, numbered from 1.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}
    // The next line without its ending; nothing at the end of the text.
    std::optional<std::string_view> next();
    std::size_t number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t number_ = 0;
};

// The offset of the first byte of `text` that is not part of valid UTF-8 (overlong forms,
// surrogates and code points over U+10FFFF count as invalid); nothing when all of it is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// `text` read as Windows-1252, in UTF-8. Its five unassigned bytes become U+FFFD.
std::string utf8_from_windows_1252(std::string_view text);

// Line and column (in characters) of byte offsets of one text. Offsets asked in increasing
// order cost only the bytes between them; an earlier offset counts again from the start.
class PositionCounter {
  public:
    explicit PositionCounter(std::string_view text) : text_(text) {}
    TextPosition at(std::size_t offset);

  private:
    std::string_view text_;
    std::size_t offset_ = 0;
    TextPosition position_{1, 1};
};

// Each returns the format it read.
PlaylistFormat read_m3u(std::string_view text, StationCollector& stations);
PlaylistFormat read_pls(std::string_view text, StationCollector& stations);
PlaylistFormat read_xspf(std::string_view bytes, StationCollector& stations);
// Parses `text` in place when `slack` bytes after it may be read, else a copy.
PlaylistFormat read_json_export(std::string_view text, std::size_t slack,
                                StationCollector& stations);
// With `has_header`, the first record names the columns (see is_csv_header); without it, the
// first column is the name and the second the address. Lines that begin with '#' outside a
// quoted field are comments.
PlaylistFormat read_csv_export(std::string_view text, bool has_header, StationCollector& stations);

// A header line of a CSV export: a comma-separated line that names a url column.
bool is_csv_header(std::string_view line);

// A station line of a CSV list without header: its first field (quoted or not) is no address
// and its second an absolute address of any scheme, without white space, e.g.
// `"Name, with comma",  http://host/stream,mp3`.
bool is_csv_station_line(std::string_view line);
