/*
 * Keeps the last valid parse of a station directory file and replaces it when the file changes on
 * disk. The constructor stamps the file and reads it once, letting any error reach the caller. It
 * then starts a jthread running watch, which compares the stamp every interval and calls read only
 * when the stamp differs. Snapshots are immutable and handed out as shared_ptr copies under
 * mutex_, so a request keeps the one it got while the watcher publishes a newer one.
 */
#include "directory/station_catalogue.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/diagnostics.h"
#include "base/utf8_path.h"
#include "stations/station_directory.h"
#include "xmlmodel/model.h"
#include "xmlmodel/xml_element.h"

using quillmap::Model;
using quillmap::XmlReadError;

namespace {

std::string read_whole_file(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        throw XmlReadError("Cannot open " + path_text(file) + ": " + std::strerror(errno));
    }
    std::ostringstream bytes;
    bytes << input.rdbuf();
    if (input.bad()) {
        throw XmlReadError("Cannot read " + path_text(file));
    }
    return std::move(bytes).str();
}

}  // namespace

StationCatalogue::StationCatalogue(std::filesystem::path directory_file,
                                   std::filesystem::path model_file,
                                   std::chrono::milliseconds interval)
    : directory_file_(std::move(directory_file)),
      model_file_(std::move(model_file)),
      random_(std::random_device{}()) {
    // The stamp is taken before the first read, so a change made during that read differs from
    // stamp_ and is read again on the watcher's first pass.
    stamp_ = stamp();
    snapshot_ = read();
    // Started only after the first read succeeded, so a constructor that throws leaves no thread
    // behind.
    watcher_ = std::jthread([this, interval](std::stop_token stop) { watch(stop, interval); });
}

// The watcher is the last member: it stops and is joined before anything it uses goes.
StationCatalogue::~StationCatalogue() = default;

std::optional<StationCatalogue::Stamp> StationCatalogue::stamp() const {
    std::error_code error;
    Stamp now;
    // A missing or unreadable file gives nullopt, which differs from any real stamp, so deleting
    // the file counts as a change; read then fails and the old snapshot stays.
    now.modified = std::filesystem::last_write_time(directory_file_, error);
    if (!error) {
        now.size = std::filesystem::file_size(directory_file_, error);
    }
    if (error) {
        return std::nullopt;
    }
    return now;
}

std::shared_ptr<const CatalogueSnapshot> StationCatalogue::read() const {
    auto snapshot = std::make_shared<CatalogueSnapshot>();
    snapshot->document = read_whole_file(directory_file_);
    Model model(model_file_);
    snapshot->stations =
        StreamLookup(extract_stations(model, snapshot->document, path_text(directory_file_)), {});
    return snapshot;
}

void StationCatalogue::watch(std::stop_token stop, std::chrono::milliseconds interval) {
    for (;;) {
        {
            std::unique_lock lock(wake_mutex_);
            // The predicate is always false, so this returns only when the interval ends or when
            // stop is requested, which the stop_token wakes at once.
            wake_.wait_for(lock, stop, interval, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
        const std::optional<Stamp> now = stamp();
        // Same modification time and size means no read; a change that keeps both goes unseen.
        if (now == stamp_) {
            continue;
        }
        // Remember the stamp whatever the outcome, so that a broken file is reported once.
        stamp_ = now;
        try {
            std::shared_ptr<const CatalogueSnapshot> fresh = read();
            const std::size_t stations = fresh->stations.stations().size();
            {
                std::lock_guard lock(mutex_);
                snapshot_.swap(fresh);
            }
            // The old snapshot goes here, off the lock, unless a request still holds it.
            fresh.reset();
            print_line("Read " + path_text(directory_file_) +
                       " again: " + std::to_string(stations) + " stations");
        } catch (const std::exception& error) {
            print_line("Keeping the previous directory: " + path_text(directory_file_) +
                       " is not a valid station directory: " + error.what());
        }
    }
}

std::shared_ptr<const CatalogueSnapshot> StationCatalogue::current() const {
    std::lock_guard lock(mutex_);
    // Copying the shared_ptr under the lock keeps this snapshot alive for the caller even if the
    // watcher swaps it out right after.
    return snapshot_;
}

std::optional<std::string> StationCatalogue::stream_for_key(std::string_view key) {
    // Made outright rather than decoded from a play request's text, so that no key means stop,
    // the spoken text or the random stream.
    const StationChoice station{StationChoice::Kind::station, std::string(key), std::nullopt};
    return current()->stations.stream_url(station);
}

std::optional<std::string> StationCatalogue::random_stream() {
    const auto snapshot = current();
    const std::vector<StationRecord>& stations = snapshot->stations.stations();
    if (stations.empty()) {
        return std::nullopt;
    }
    std::size_t pick = 0;
    {
        std::lock_guard lock(mutex_);
        // mt19937 changes state on each draw, so the draw shares the snapshot's lock; with 5
        // stations the pick is uniform over 0 to 4.
        pick = std::uniform_int_distribution<std::size_t>(0, stations.size() - 1)(random_);
    }
    return std::string(stations[pick].text_of("stream_url"));
}
