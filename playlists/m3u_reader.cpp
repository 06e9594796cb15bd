// M3U playlists: one address a line, lines starting with '#' are comments, except that an
// "#EXTINF:<length> [attributes],<title>" line names the address that follows it.

#include <string>

#include "playlists/playlist_readers.h"

namespace {

// The title of an #EXTINF line: what follows the first comma outside the attributes' quotes.
std::string_view extinf_title(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ',' && !quoted) {
            return trim(line.substr(i + 1));
        }
    }
    return {};
}

}  // namespace

PlaylistFormat read_m3u(std::string_view text, StationCollector& stations) {
    LineReader lines(text);
    bool extended = false;
    bool first = true;
    std::string title;
    while (const auto next = lines.next()) {
        const std::string_view line = trim(*next);
        if (line.empty()) {
            continue;
        }
        if (first && starts_with_ignoring_case(line, "#EXTM3U")) {
            extended = true;
        }
        first = false;
        if (line.front() == '#') {
            if (starts_with_ignoring_case(line, "#EXTINF:")) {
                title = extinf_title(line);
            }
            continue;
        }
        stations.add(title, line, {lines.number(), 0});
        title.clear();
    }
    return extended ? PlaylistFormat::extended_m3u : PlaylistFormat::m3u;
}
