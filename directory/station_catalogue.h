#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "stations/station_list.h"

// One valid state of the directory file: its bytes as served and the stations in them.
struct CatalogueSnapshot {
    std::string document;
    std::vector<StationRecord> stations;
};

// Reads a station directory file, checks it against a model file and keeps the last valid
// version, re-reading the file whenever it changes. Safe to use from several threads.
class StationCatalogue {
  public:
    // Reads and checks `directory_file` against `model_file`. Throws (XmlReadError, DataError,
    // ModelError, StationDirectoryError) when either cannot be read or the directory is not a
    // valid station directory; what() says why.
    StationCatalogue(std::filesystem::path directory_file, std::filesystem::path model_file);

    // The current directory. When the file changed since it was last read, it is read again
    // first; a changed file that is not a valid directory is reported in one line on standard
    // output and the previous version stays. Never throws.
    std::shared_ptr<const CatalogueSnapshot> current();

    // The stream address of the first station whose name with its spaces removed equals `key`;
    // nothing when there is none.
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

    const std::filesystem::path directory_file_;
    const std::filesystem::path model_file_;
    std::mutex mutex_;
    std::optional<Stamp> stamp_;
    std::shared_ptr<const CatalogueSnapshot> snapshot_;
    std::mt19937 random_;
};
