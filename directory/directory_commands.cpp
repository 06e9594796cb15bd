#include "directory/directory_commands.h"

#include <optional>
#include <unordered_set>

#include "base/atomic_file.h"
#include "directory/directory_document.h"
#include "stations/station_directory.h"

namespace {

std::string input_name(const std::string& input) {
    return input == "-" ? "standard input" : input;
}

std::string count_of(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "FILE: line 3, column 7: reason", or "FILE: reason" for a problem without a place.
std::string located(const std::string& name, TextPosition position, const std::string& reason) {
    const std::string place = describe(position);
    return name + ": " + (place.empty() ? "" : place + ": ") + reason;
}

// The directory file's text; nothing when it does not exist. Throws DirectoryProblem when it
// cannot be read or is larger than the program downloads.
std::optional<std::string> directory_text(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error) {
        return std::nullopt;
    }
    if (const auto size = std::filesystem::file_size(file, error);
        !error && size > kMaxDirectoryBytes) {
        throw DirectoryProblem({}, "it is larger than " + std::to_string(kMaxDirectoryBytes >> 20) +
                                       " MiB, more than the program downloads");
    }
    try {
        // A directory file named "-" is a file, not standard input.
        return std::string(
            read_playlist_bytes(file == "-" ? "./-" : file, kMaxDirectoryBytes).text());
    } catch (const PlaylistError& problem) {
        throw DirectoryProblem({}, problem.what());
    }
}

// The directory to edit: the file's, or an empty one when there is no file and `create` is
// set. Nothing (after a message on `err`) when it cannot be used.
std::optional<DirectoryDocument> directory_to_edit(const DirectoryFiles& files, bool create,
                                                   std::ostream& err) {
    const std::string name = files.file.string();
    try {
        std::optional<std::string> text = directory_text(files.file);
        if (!text) {
            if (create) {
                return empty_directory();
            }
            err << name << ": there is no such directory file\n";
            return std::nullopt;
        }
        DirectoryDocument document = parse_directory(std::move(*text), files.model, name);
        if (!document.encoding.empty() && document.encoding != "UTF-8" &&
            document.encoding != "utf-8") {
            err << name << ": it is encoded in " << document.encoding
                << "; only UTF-8 directories are edited here\n";
            return std::nullopt;
        }
        return document;
    } catch (const DirectoryProblem& problem) {
        err << located(name, problem.position(), problem.what())
            << "\nIt is not a valid station directory; correct it first (see: "
               "wavelark-directory check).\n";
        return std::nullopt;
    }
}

// Puts the new text in place of the directory file; false (after a message on `err`) when it
// would be too large for the program or cannot be written.
bool replace_directory(const DirectoryFiles& files, const std::string& text, std::ostream& err) {
    const std::string name = files.file.string();
    if (text.size() > kMaxDirectoryBytes) {
        err << name << ": the directory would be " << (text.size() >> 20)
            << " MiB, more than the program downloads (" << (kMaxDirectoryBytes >> 20)
            << " MiB); it is unchanged\n";
        return false;
    }
    try {
        write_file_atomically(files.file, text);
    } catch (const std::exception& error) {
        err << name << ": " << error.what() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int import_stations(const DirectoryFiles& files, const std::vector<std::string>& inputs,
                    const StationDefaults& defaults, std::ostream& out, std::ostream& err) {
    const std::string name = files.file.string();
    std::optional<DirectoryDocument> document = directory_to_edit(files, true, err);
    if (!document) {
        return 1;
    }
    std::optional<StationChecker> checker;
    try {
        checker.emplace(files.model);
    } catch (const DirectoryProblem& problem) {
        err << files.model.string() << ": " << problem.what() << "\n";
        return 1;
    }
    std::unordered_set<std::string> known;
    for (const DirectoryStation& station : document->stations) {
        known.insert(address_key(station.stream_url));
    }
    std::unordered_set<std::string> imported;
    std::string elements;
    std::size_t added = 0;
    std::size_t already_there = 0;
    std::size_t repeated = 0;
    std::size_t refused = 0;
    for (const std::string& input : inputs) {
        PlaylistContents contents;
        try {
            contents = read_playlist(read_playlist_bytes(input), defaults);
        } catch (const PlaylistError& error) {
            err << input_name(input) << ": " << error.what() << "\nNothing was imported; " << name
                << " is unchanged.\n";
            return 1;
        }
        out << input_name(input) << ": " << format_name(contents.format) << ", "
            << count_of(contents.stations.size() + contents.refused.size(), "entry", "entries")
            << "\n";
        for (const RefusedEntry& entry : contents.refused) {
            const std::string what = entry.address.empty() ? "refused" : "refused " + entry.address;
            out << located(input_name(input), entry.position, what + ": " + entry.reason) << "\n";
        }
        refused += contents.refused.size();
        for (const StationEntry& station : contents.stations) {
            std::string key = address_key(station.url);
            if (known.contains(key)) {
                ++already_there;
            } else if (!imported.insert(std::move(key)).second) {
                ++repeated;
            } else if (const std::string refusal = checker->refusal(station); !refusal.empty()) {
                err << located(input_name(input), station.position,
                               "the model refuses this station: " + refusal)
                    << "\nNothing was imported; " << name << " is unchanged.\n";
                return 1;
            } else {
                append_station_element(elements, station);
                ++added;
            }
        }
    }
    std::string summary = "Added " + count_of(added, "station", "stations") + " to " + name;
    std::string reasons;
    for (const auto& [count, reason] : {std::pair{already_there, "already in the directory"},
                                        std::pair{repeated, "repeated in the input"},
                                        std::pair{refused, "without an http or https address"}}) {
        if (count > 0) {
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
        }
    }
    if (!reasons.empty()) {
        summary +=
            "; skipped " + std::to_string(already_there + repeated + refused) + ": " + reasons;
    }
    if (added == 0) {
        out << summary << "; the file is unchanged.\n";
        return 0;
    }
    if (!replace_directory(files, with_elements_added(*document, elements), err)) {
        return 1;
    }
    out << summary << ".\n";
    return 0;
}

int add_station(const DirectoryFiles& files, std::string_view name, std::string_view url,
                const StationDefaults& defaults, std::ostream& out, std::ostream& err) {
    auto made = make_station(name, url, defaults, {});
    if (const auto* refusal = std::get_if<RefusedEntry>(&made)) {
        err << "Refused " << refusal->address << ": " << refusal->reason << "\n";
        return 1;
    }
    const StationEntry& station = std::get<StationEntry>(made);
    std::optional<DirectoryDocument> document = directory_to_edit(files, true, err);
    if (!document) {
        return 1;
    }
    const std::string key = address_key(station.url);
    for (const DirectoryStation& present : document->stations) {
        if (address_key(present.stream_url) == key) {
            err << station.url << " is already in " << files.file.string() << " as "
                << clean_text(present.name) << " (line " << present.line << ")\n";
            return 1;
        }
    }
    try {
        if (const std::string refusal = StationChecker(files.model).refusal(station);
            !refusal.empty()) {
            err << "The model refuses this station: " << refusal << "\n";
            return 1;
        }
    } catch (const DirectoryProblem& problem) {
        err << files.model.string() << ": " << problem.what() << "\n";
        return 1;
    }
    std::string element;
    append_station_element(element, station);
    if (!replace_directory(files, with_elements_added(*document, element), err)) {
        return 1;
    }
    out << "Added " << station.name << " (" << station.url << ") to " << files.file.string()
        << "\n";
    return 0;
}

int remove_station(const DirectoryFiles& files, std::string_view name, std::ostream& out,
                   std::ostream& err) {
    std::optional<DirectoryDocument> document = directory_to_edit(files, false, err);
    if (!document) {
        return 1;
    }
    const std::string wanted = clean_text(name);
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < document->stations.size(); ++i) {
        if (clean_text(document->stations[i].name) == wanted) {
            named.push_back(i);
        }
    }
    if (named.empty()) {
        err << "There is no station named " << wanted << " in " << files.file.string() << "\n";
        return 1;
    }
    if (named.size() == document->stations.size()) {
        err << wanted << " is all that " << files.file.string()
            << " holds, and a directory without stations is not valid; add another station "
               "first\n";
        return 1;
    }
    const std::string text = without_stations(*document, named);
    try {
        validate_directory(text, files.model, files.file.string());
    } catch (const DirectoryProblem& problem) {
        err << located(files.file.string(), problem.position(), problem.what())
            << "\nThe directory would not be valid without it; it is unchanged.\n";
        return 1;
    }
    if (!replace_directory(files, text, err)) {
        return 1;
    }
    out << "Removed " << count_of(named.size(), "station", "stations") << " named " << wanted
        << " from " << files.file.string() << "\n";
    return 0;
}

int check_directory(const DirectoryFiles& files, std::ostream& out) {
    const std::string name = files.file.string();
    try {
        std::optional<std::string> text = directory_text(files.file);
        if (!text) {
            out << name << ": there is no such directory file\n";
            return 1;
        }
        const DirectoryDocument document = parse_directory(std::move(*text), files.model, name);
        out << name << ": a valid station directory of "
            << count_of(document.stations.size(), "station", "stations") << "\n";
        return 0;
    } catch (const DirectoryProblem& problem) {
        out << located(name, problem.position(), problem.what()) << "\n";
        return 1;
    }
}
