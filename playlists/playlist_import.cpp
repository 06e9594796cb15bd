#include "playlists/playlist_import.h"

#include "base/text.h"
#include "base/utf8.h"
#include "net/web_address.h"
#include "playlists/playlist_readers.h"

namespace {

// The first line from `start` on that is neither blank nor a '#' comment; empty when none is.
std::string_view first_data_line(std::string_view text, std::size_t start) {
    LineReader lines(text.substr(start));
    while (const auto line = lines.next()) {
        const std::string_view content = trim(*line);
        if (!content.empty() && content.front() != '#') {
            return content;
        }
    }
    return {};
}

}  // namespace

PlaylistFormat read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults,
                             PlaylistSink& sink) {
    StationCollector stations(defaults, sink);
    std::string utf16_text;
    std::string_view text = playlist_text(bytes.text(), utf16_text);
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        throw PlaylistError({1, 0}, "the input is empty");
    }
    // The converted text has no slack of its own.
    const std::size_t slack = utf16_text.empty() ? bytes.slack() : 0;
    switch (text[start]) {
        case '<':
            // The XML reader knows byte-order marks and UTF-16 itself.
            return read_xspf(bytes.text(), stations);
        case '[':
            if (!starts_with_ignoring_case(text.substr(start), "[playlist]")) {
                return read_json_export(text, slack, stations);
            }
            break;
        case '{':
            return read_json_export(text, slack, stations);
        default:
            break;
    }
    // The line-based formats, which Windows programs save in Windows-1252.
    std::string windows_text;
    if (!is_valid_utf8(text)) {
        windows_text = utf8_from_windows_1252(text);
        text = windows_text;
    }
    if (text[start] == '[') {
        return read_pls(text, stations);
    }
    // CSV is told from M3U by its first line that is no comment: a header naming a url
    // column, or a name and then an address.
    const std::string_view first_line = text.substr(start, next_line_break(text, start) - start);
    if (!starts_with_ignoring_case(first_line, "#EXTM3U")) {
        const std::string_view data_line = first_data_line(text, start);
        if (is_csv_header(data_line)) {
            return read_csv_export(text, true, stations);
        }
        if (is_csv_station_line(data_line)) {
            return read_csv_export(text, false, stations);
        }
    }
    return read_m3u(text, stations);
}

PlaylistContents read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults) {
    struct Gatherer : PlaylistSink {
        // Each entry with its position counted: the reader's counter does not outlive it.
        void station(StationEntry&& station) override {
            station.position = station.place();
            station.later = {};
            contents.stations.push_back(std::move(station));
        }
        void refused(RefusedEntry&& entry) override {
            entry.position = entry.place();
            entry.later = {};
            contents.refused.push_back(std::move(entry));
        }
        PlaylistContents contents;
    } gatherer;
    gatherer.contents.format = read_playlist(bytes, defaults, gatherer);
    return std::move(gatherer.contents);
}
