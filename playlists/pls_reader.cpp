// PLS playlists: an INI-like "[playlist]" section with FileN, TitleN and LengthN keys for each
// entry N, NumberOfEntries and Version. Entries come out in the order of N.

#include <charconv>
#include <map>
#include <string>

#include "playlists/playlist_readers.h"

namespace {

// One entry gathered across its keys; position stays {0, 0} until a FileN key is seen, which is
// how entries with an address are told apart.
struct PlsEntry {
    std::string file;
    std::string title;
    TextPosition position;
};

// N of a key "<prefix>N" (case-insensitive prefix); nothing for another key.
std::optional<unsigned long> entry_number(std::string_view key, std::string_view prefix) {
    // The key must be longer than the prefix, so a bare "File" is not entry 0. from_chars rejects
    // signs and spaces, "File1x" fails the end check, and an N too large for unsigned long reports
    // an error.
    if (key.size() <= prefix.size() ||
        !equals_ignoring_case(key.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = key.substr(prefix.size());
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

PlaylistFormat read_pls(std::string_view text, StationCollector& stations) {
    LineReader lines(text);
    // Keyed and ordered by N, so entries come out sorted whatever order their keys were written
    // in; a repeated key for one N overwrites the earlier value.
    std::map<unsigned long, PlsEntry> entries;
    bool in_playlist = false;
    while (const auto next = lines.next()) {
        const std::string_view line = trim(*next);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Any other section header turns key reading off until a "[playlist]" header appears
            // again.
            in_playlist = equals_ignoring_case(line, "[playlist]");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!in_playlist || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (const auto number = entry_number(key, "File")) {
            entries[*number].file = value;
            // Column 0: only the line of the FileN key is kept as the entry's place.
            entries[*number].position = {lines.number(), 0};
        } else if (const auto titled = entry_number(key, "Title")) {
            entries[*titled].title = value;
        }
    }
    for (const auto& [number, entry] : entries) {
        // A TitleN without a FileN still creates an entry, but it yields no station.
        if (entry.position.line != 0) {
            stations.add(entry.title, entry.file, entry.position);
        }
    }
    return PlaylistFormat::pls;
}
