#pragma once

// The format readers behind read_playlist() and first_stream_of_playlist(). Each takes the
// whole input, without a byte-order mark (XSPF keeps it for its XML reader) and, for M3U, PLS,
// CSV and ASX, in UTF-8, and throws PlaylistError where it is not well-formed. Each costs time
// in proportion to its input, whatever the input holds: the device's playlists come from
// anywhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "playlists/playlist_entries.h"
#include "playlists/playlist_text.h"

// Each returns the format it read.
PlaylistFormat read_m3u(std::string_view text, StationCollector& stations);
PlaylistFormat read_pls(std::string_view text, StationCollector& stations);
// XSPF playlists, and station directories in this program's own format.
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

// Whether `text`, from its first character that is not white space, is an ASX playlist: an
// XML-like text with an <asx> element. ASX is read leniently, as its players do: its element
// and attribute names are in any case and real files are often not well-formed XML.
bool is_asx(std::string_view text);

// The first http or https address of a <ref href="..."> element of ASX text, its character
// references decoded; nothing when it holds none.
std::optional<std::string> first_asx_stream(std::string_view text);
