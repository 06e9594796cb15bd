/*
 * Turns the station dialogs' forms into calls of the directory commands, and their output into an
 * EditOutcome or an ImportSummary. Adding and changing first run refusal_of, which builds the
 * station, reads the directory file as it is and looks for a clash of address or name key, so that
 * a refusal names its form field. The command then runs with its output caught in string streams,
 * and outcome_of keeps only the last line. Imports wrap the caller's progress in CountingProgress
 * to total entries and additions for the headline.
 */
#include "directory/station_edits.h"

#include <optional>
#include <sstream>
#include <variant>

#include "base/text.h"
#include "base/utf8_path.h"
#include "directory/directory_document.h"
#include "net/web_address.h"
#include "playlists/playlist_import.h"
#include "stations/station_choice.h"
#include "stations/station_directory.h"

namespace {

StationDefaults kind_of(const StationForm& form) {
    StationDefaults kind;
    kind.genre = form.genre;
    // A blank frequency, spaces only included, leaves kind.frequency unset.
    if (!trim(form.frequency).empty()) {
        kind.frequency = std::string(trim(form.frequency));
    }
    return kind;
}

// The last line of a command's output, without its line feed.
std::string last_line(const std::string& text) {
    // Trimming first drops the final line feed, so for "a\nb\n" the cut falls after 'a' and "b" is
    // returned; text with no line feed comes back whole.
    std::string_view rest = trim(text);
    const std::size_t cut = rest.rfind('\n');
    return std::string(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
}

// The directory as it is in the file now; nothing when it cannot be read as one (the command
// then says why).
std::optional<DirectoryDocument> current_directory(const DirectoryFiles& files) {
    try {
        // Any exception, whether the file is too large, unreadable or invalid, becomes nothing,
        // and the clash checks are then skipped.
        std::string text(read_playlist_bytes(files.file, kMaxDirectoryBytes).text());
        return parse_directory(std::move(text), files.model, path_text(files.file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Why the form's station cannot join the directory beside its other stations (all but those
// named `own_name` at `own_address`, when given), tied to its field; nothing when it can.
std::optional<EditOutcome> refusal_of(const DirectoryFiles& files, const StationForm& form,
                                      const StationForm* own) {
    // make_station gives either a RefusedEntry, reported on the address field, or a StationEntry
    // whose url and name are compared below.
    auto made = make_station(form.name, form.address, kind_of(form), {});
    if (const auto* refused = std::get_if<RefusedEntry>(&made)) {
        return EditOutcome{false, FormField::address,
                           "This address is refused: " + refused->reason};
    }
    const StationEntry& station = std::get<StationEntry>(made);
    const std::optional<DirectoryDocument> document = current_directory(files);
    if (!document) {
        return std::nullopt;
    }
    const std::string address = address_key(station.url);
    const std::string key = station_key_for_name(station.name);
    for (const DirectoryStation& other : document->stations) {
        const std::string other_name = clean_text(other.name);
        // The station being changed is skipped only when both its name and its address match
        // before, so keeping its own name or address is no clash.
        if (own && other_name == clean_text(own->name) &&
            address_key(other.stream_url) == address_key(own->address)) {
            continue;
        }
        // The address is checked before the name, so a station that clashes on both is reported on
        // the address field.
        if (address_key(other.stream_url) == address) {
            return EditOutcome{false, FormField::address,
                               "The directory has this address already, as " + other_name};
        }
        // Names are compared by key, so different names can clash; the message tells an exact
        // duplicate apart from names equal without spaces.
        if (station_key_for_name(other_name) == key) {
            return EditOutcome{
                false, FormField::name,
                other_name == station.name
                    ? "The directory has a station of this name already"
                    : "This name is taken: " + other_name + " has the same name without spaces"};
        }
    }
    return std::nullopt;
}

// The outcome of a command: done with its last output line, or refused with its last error.
EditOutcome outcome_of(int status, const std::ostringstream& out, const std::ostringstream& err) {
    if (status == 0) {
        // Success reports the last line of standard output, failure the last line of the error
        // stream; earlier lines are dropped.
        return {true, FormField::none, last_line(out.str())};
    }
    return {false, FormField::none, last_line(err.str())};
}

std::string count_of(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Collects each input's counts for the headline, and passes everything on.
class CountingProgress : public ImportProgress {
  public:
    explicit CountingProgress(ImportProgress* next) : next_(next) {}
    bool carry_on(std::size_t input, std::size_t entries) override {
        // With no next progress it never stops; once next says stop, stopped_ records it for the
        // summary.
        stopped_ = next_ && !next_->carry_on(input, entries);
        return !stopped_;
    }
    void input_read(std::size_t input, std::size_t entries, std::size_t added) override {
        // Totals over all inputs: two inputs of 10 and 4 entries with 3 and 4 added make 14
        // entries and 7 added.
        entries_ += entries;
        added_ += added;
        if (next_) {
            next_->input_read(input, entries, added);
        }
    }
    std::size_t entries_ = 0;
    std::size_t added_ = 0;
    bool stopped_ = false;

  private:
    ImportProgress* next_;
};

// "pyradio.csv", "a.m3u and b.csv", "3 files".
std::string inputs_named(const std::vector<std::string>& paths) {
    const auto name = [](const std::string& path) { return path_text(utf8_path(path).filename()); };
    if (paths.size() == 1) {
        return name(paths[0]);
    }
    if (paths.size() == 2) {
        return name(paths[0]) + " and " + name(paths[1]);
    }
    // Three or more paths are counted rather than named; an empty list also lands here, as "0
    // files".
    return std::to_string(paths.size()) + " files";
}

}  // namespace

bool form_is_complete(const StationForm& form) {
    if (trim(form.name).empty()) {
        return false;
    }
    const std::optional<WebAddress> address = parse_web_address(trim(form.address));
    // Both fields are trimmed first, so spaces alone never complete a form.
    return address && address->is_http() && !address->host.empty();
}

EditOutcome add_station_from_form(const DirectoryFiles& files, const StationForm& form) {
    // nullptr: when adding, no station is exempt from the clash checks.
    if (std::optional<EditOutcome> refused = refusal_of(files, form, nullptr)) {
        return *refused;
    }
    std::ostringstream out, err;
    const int status = add_station(files, form.name, form.address, kind_of(form), out, err);
    return outcome_of(status, out, err);
}

EditOutcome change_station_from_form(const DirectoryFiles& files, const StationForm& before,
                                     const StationForm& after) {
    if (std::optional<EditOutcome> refused = refusal_of(files, after, &before)) {
        return *refused;
    }
    std::ostringstream out, err;
    // before's name and address find the station in the file; after gives its new values and kind.
    const int status = change_station(files, before.name, before.address, after.name, after.address,
                                      kind_of(after), out, err);
    return outcome_of(status, out, err);
}

EditOutcome remove_station_from_form(const DirectoryFiles& files, const StationForm& station) {
    std::ostringstream out, err;
    // No clash check here: removal goes by name alone and the command's result decides.
    const int status = remove_station(files, station.name, out, err);
    return outcome_of(status, out, err);
}

ImportSummary import_station_files(const DirectoryFiles& files,
                                   const std::vector<std::string>& paths,
                                   ImportProgress* progress) {
    CountingProgress counting(progress);
    std::ostringstream out, err;
    const int status = import_stations(files, paths, StationDefaults{}, out, err, &counting);
    ImportSummary summary;
    // Both streams are kept, standard output first.
    summary.details = out.str() + err.str();
    summary.stopped = counting.stopped_;
    if (status != 0) {
        summary.headline =
            summary.stopped
                ? "The import was stopped; " + path_text(files.file.filename()) + " is unchanged"
                : "No stations were imported from " + inputs_named(paths);
        return summary;
    }
    // Set from whether any station was added, not from the status alone.
    summary.written = counting.added_ > 0;
    // For 40 added from 44 entries in one file: "Added 40 of 44 stations from pyradio.csv".
    summary.headline = "Added " + std::to_string(counting.added_) + " of " +
                       count_of(counting.entries_, "station", "stations") + " from " +
                       inputs_named(paths);
    return summary;
}
