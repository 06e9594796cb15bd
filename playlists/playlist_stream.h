#pragma once

// Stations often give a playlist as their stream address, and the device's player plays only
// audio streams: this finds the stream in such a playlist.

#include <string>
#include <string_view>

// The first stream address (http or https) of the playlist `body` (PLS, M3U, extended M3U,
// XSPF or ASX, told apart by content, in UTF-8, Windows-1252 or UTF-16 with a byte-order mark)
// fetched from `address`. Returns `address` itself for an HLS playlist (#EXTM3U with #EXT-X-
// lines). Throws std::runtime_error saying why when `body` is none of these or holds no stream
// address. Time and memory grow linearly with the body, whatever it holds.
std::string first_stream_of_playlist(const std::string& address, std::string_view body);
