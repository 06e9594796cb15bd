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

// The format whose line `line` looks like, when it is another's than M3U: such a line is
// refused for what it is, not for the rules of an M3U address it was never meant to follow.
std::string_view other_format_of(std::string_view line) {
    if (is_csv_station_line(line)) {
        return "a CSV station list (a name, then an address)";
    }
    if (starts_with_ignoring_case(line, "[playlist]")) {
        return "a PLS playlist";
    }
    if (starts_with_ignoring_case(line, "File")) {
        const std::size_t digits = line.find_first_not_of("0123456789", 4);
        if (digits > 4 && digits != std::string_view::npos && line[digits] == '=') {
            return "a PLS playlist";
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
        if (const std::string_view other = other_format_of(line); !other.empty()) {
            stations.refuse({lines.number(), 0}, line,
                            "a line of " + std::string(other) + " inside an M3U playlist");
        } else {
            stations.add(title, line, {lines.number(), 0});
        }
        title.clear();
    }
    return extended ? PlaylistFormat::extended_m3u : PlaylistFormat::m3u;
}
