/*
 * Resolves a station's playlist body to one audio stream address. HLS is checked first, and when
 * found the fetched address is returned unchanged. ASX is read by its own lenient scanner. Every
 * other body goes through read_playlist with empty defaults, and only M3U, extended M3U, PLS and
 * XSPF results are accepted. Each failure becomes a std::runtime_error that gives its reason.
 */
#include "playlists/playlist_stream.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "playlists/playlist_import.h"
#include "playlists/playlist_readers.h"

namespace {

// An HLS playlist: the device's player reads it itself, and its entries are segments, not
// streams.
bool is_hls(std::string_view text) {
    if (!starts_with_ignoring_case(text, "#EXTM3U")) {
        return false;
    }
    // Checks only the start of each line ended by '\n', so the scan looks at each byte a bounded
    // number of times.
    for (std::size_t line = 0; line < text.size();) {
        if (starts_with_ignoring_case(text.substr(line), "#EXT-X-")) {
            return true;
        }
        const std::size_t end = text.find('\n', line);
        if (end == std::string_view::npos) {
            break;
        }
        line = end + 1;
    }
    return false;
}

}  // namespace

std::string first_stream_of_playlist(const std::string& address, std::string_view body) {
    std::string utf16_text;
    std::string_view text = playlist_text(body, utf16_text);
    // Skips leading white space; when there is nothing else, find returns npos and min clamps it
    // to the size, leaving an empty view.
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    if (is_hls(text)) {
        return address;
    }
    if (is_asx(text)) {
        if (std::optional<std::string> stream = first_asx_stream(text)) {
            return *std::move(stream);
        }
        throw std::runtime_error("the ASX playlist holds no http or https stream address");
    }
    PlaylistContents contents;
    try {
        // The raw body is passed, not the converted text, because read_playlist strips the
        // byte-order mark and converts UTF-16 itself.
        contents = read_playlist(PlaylistBytes(std::string(body)), StationDefaults{});
    } catch (const PlaylistError& error) {
        throw std::runtime_error(std::string("not a playlist (") + error.what() + ")");
    }
    switch (contents.format) {
        case PlaylistFormat::m3u:
        case PlaylistFormat::extended_m3u:
        case PlaylistFormat::pls:
        case PlaylistFormat::xspf:
            break;
        // Station directories and JSON or CSV exports parse without error, but they are refused
        // here with their format's name.
        default:
            throw std::runtime_error("it is a " + std::string(format_name(contents.format)) +
                                     ", not a playlist");
    }
    if (contents.stations.empty()) {
        throw std::runtime_error("the " + std::string(format_name(contents.format)) +
                                 " holds no http or https stream address");
    }
    // Stations come in input order and refused entries are kept apart, so this is the first entry
    // with a usable address.
    return contents.stations.front().url;
}
