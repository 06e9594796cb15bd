/*
 * Keeps the favourite stations in memory behind a mutex and mirrors them into an XML file after
 * every change. The constructor loads the model file first, and only when that load succeeds will
 * the object ever save; it then reads the user file and turns each extracted record into a
 * RememberedStation. add and remove change the list under the lock and call save while still
 * holding it, so file writes follow the order of the changes. favourites_document builds the text
 * that save writes, passing each field through append_text.
 */
#include "control/favourites.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/diagnostics.h"
#include "base/utf8_path.h"
#include "control/user_file.h"
#include "stations/station_directory.h"
#include "xmlmodel/model.h"

namespace {

// Text content: the markup characters escaped, and the control characters XML 1.0 cannot hold
// dropped (a tab, line feed or carriage return stays).
void append_text(std::string& xml, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                xml += "&amp;";
                break;
            case '<':
                xml += "&lt;";
                break;
            case '>':
                xml += "&gt;";
                break;
            default:
                // Bytes of 0x80 and above pass unchanged, so UTF-8 multi-byte sequences survive;
                // only bytes below 0x20 other than tab, line feed and carriage return are dropped,
                // so "a\x01b" becomes "ab".
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                    xml += c;
                }
        }
    }
}

void append_field(std::string& xml, std::string_view name, std::string_view text) {
    xml += "    <";
    xml += name;
    xml += '>';
    // The model wants text in every field; a station kept without one gets "-".
    append_text(xml, text.empty() ? std::string_view("-") : text);
    xml += "</";
    xml += name;
    xml += ">\n";
}

}  // namespace

std::string favourites_document(const std::vector<RememberedStation>& stations) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Wavelark's favourite stations, in the format of stations.xml. -->\n"
        "<stations>\n";
    // Each station becomes one station element with its four fields in a fixed order. An empty
    // list gives a stations element with no children, which save never writes.
    for (const RememberedStation& station : stations) {
        xml += "  <station>\n";
        append_field(xml, "station_name", station.name);
        append_field(xml, "genre", station.genre);
        append_field(xml, "frequency", station.frequency);
        append_field(xml, "stream_url", station.stream_url);
        xml += "  </station>\n";
    }
    return xml + "</stations>\n";
}

Favourites::Favourites(std::filesystem::path file, const std::filesystem::path& model_file)
    : file_(std::move(file)) {
    // The model is held in an optional so that a throwing load can be caught, leaving saves_ false
    // and the list empty.
    std::optional<quillmap::Model> model;
    try {
        model.emplace(model_file);
    } catch (const std::exception& error) {
        print_line("Favourites are not read or saved: cannot read " +
                   path_text(model_file.filename()) + ": " + error.what());
        return;
    }
    // Set only once the model has loaded; from here on, add and remove write the file even if
    // reading the user file below fails.
    saves_ = true;
    std::optional<std::string> document;
    try {
        document = read_user_file(file_);
        // An absent file is no error: the favourites just start empty.
        if (!document) {
            return;
        }
        for (const StationRecord& record : extract_stations(*model, *document, path_text(file_))) {
            stations_.push_back({std::string(record.text_of("station_name")),
                                 std::string(record.text_of("genre")),
                                 std::string(record.text_of("frequency")),
                                 std::string(record.text_of("stream_url"))});
        }
    } catch (const std::exception& error) {
        // Records pushed before the exception are dropped, so a damaged file never yields part of
        // its stations.
        stations_.clear();
        set_aside_damaged_file(file_, error.what());
    }
}

// Returns a copy, so callers can walk it without holding the lock.
std::vector<RememberedStation> Favourites::stations() const {
    const std::lock_guard lock(mutex_);
    return stations_;
}

bool Favourites::contains(const RememberedStation& station) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(stations_.begin(), stations_.end(),
                       [&](const RememberedStation& kept) { return kept.same_station(station); });
}

void Favourites::add(const RememberedStation& station) {
    const std::lock_guard lock(mutex_);
    // Matches go by same_station; adding a station already kept neither moves it nor rewrites the
    // file.
    if (std::none_of(stations_.begin(), stations_.end(),
                     [&](const RememberedStation& kept) { return kept.same_station(station); })) {
        stations_.push_back(station);
        save();
    }
}

void Favourites::remove(const RememberedStation& station) {
    const std::lock_guard lock(mutex_);
    // Every matching entry is removed, and the others keep their order; the file is written only
    // when something went.
    const auto removed =
        std::remove_if(stations_.begin(), stations_.end(),
                       [&](const RememberedStation& kept) { return kept.same_station(station); });
    if (removed != stations_.end()) {
        stations_.erase(removed, stations_.end());
        save();
    }
}

// Reads stations_ without locking, so it relies on add and remove calling it with mutex_ already
// held.
void Favourites::save() {
    // False when the model file could not be read, so an existing file is then never overwritten
    // or removed.
    if (!saves_) {
        return;
    }
    if (!stations_.empty()) {
        write_user_file(file_, favourites_document(stations_));
        return;
    }
    // A directory without stations does not meet the model: no favourites, no file.
    std::error_code error;
    // The error_code overload does not throw, and a file that is already absent is no error here.
    std::filesystem::remove(file_, error);
    if (error) {
        print_line("Cannot remove " + path_text(file_.filename()) + ": " + error.message());
    }
}
