#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "stations/stream_lookup.h"

// One valid state of the directory file: its bytes as served and the stations in them, with
// the stations library's index by key (the same lookup the program's targets use). No service
// address is kept: the catalogue hands out stream addresses only.
struct CatalogueSnapshot {
    std::string document;
    StreamLookup stations;
};

// Reads a station directory file, checks it against a model file and keeps the last valid
// version. A watcher thread of its own reads the file again whenever it changes, so no caller
// ever waits for a file to be read: callers get the last valid version at once. Safe to use from
// several threads.
class StationCatalogue {
  public:
    // Reads and checks `directory_file` against `model_file`. Throws (XmlReadError, DataError,
    // ModelError, StationDirectoryError) when either cannot be read or the directory is not a
    // valid station directory; what() says why. Then looks at the file every `interval`: a
    // changed file is read again and reported in one line on standard output ("Read FILE
    // again: N stations"); one that is not a valid directory is reported once and the
    // previous version stays.
    StationCatalogue(std::filesystem::path directory_file, std::filesystem::path model_file,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    ~StationCatalogue();
    StationCatalogue(const StationCatalogue&) = delete;
    StationCatalogue& operator=(const StationCatalogue&) = delete;

    // The current directory. Never throws, never reads the file.
    std::shared_ptr<const CatalogueSnapshot> current() const;

    // The stream address of the first station whose name with its spaces removed equals `key`;
    // nothing when there is none. Every key is a station's here, "STOP" and "tts" too: the
    // service has no other choices.
    std::optional<std::string> stream_for_key(std::string_view key);

    // The stream address of a station picked at random; nothing when the directory is empty.
    std::optional<std::string> random_stream();

  private:
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };

    std::optional<Stamp> stamp() const;
    std::shared_ptr<const CatalogueSnapshot> read() const;
    void watch(std::stop_token stop, std::chrono::milliseconds interval);

    const std::filesystem::path directory_file_;
    const std::filesystem::path model_file_;
    // Held only to copy or swap the snapshot, and for the random numbers.
    mutable std::mutex mutex_;
    std::shared_ptr<const CatalogueSnapshot> snapshot_;
    std::mt19937 random_;
    // Only the watcher touches the stamp.
    std::optional<Stamp> stamp_;
    std::mutex wake_mutex_;
    std::condition_variable_any wake_;
    std::jthread watcher_;
};
