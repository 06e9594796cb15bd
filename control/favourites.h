#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/remembered_station.h"

// The file of favourite stations in the program directory.
inline constexpr const char* kFavouritesFileName = "favourites.xml";

// The favourite stations, in the order they were added, kept in favourites.xml in the station
// directory's own format (that of stations.xml, checked by xml-model.xml), so that the
// directory service's import and other programs read it. The file is written atomically after
// every change; without favourites there is no file, since the format holds at least one
// station. Every member may be called from any thread.
class Favourites {
  public:
    // No favourites and no file: for tests and for a program without a directory.
    Favourites() = default;
    // Reads `file` (absent: no favourites yet), checked against the model file `model_file`. A
    // damaged file is reported in one line and set aside as "favourites.xml.damaged"; the
    // favourites then start empty. A model file that cannot be read is reported in one line,
    // and the favourites start empty and are not saved over the file.
    Favourites(std::filesystem::path file, const std::filesystem::path& model_file);

    std::vector<RememberedStation> stations() const;
    // Whether `station` (by name and address) is a favourite.
    bool contains(const RememberedStation& station) const;
    // Adds `station` at the end, unless it is one already; saves the file.
    void add(const RememberedStation& station);
    // Removes `station` (by name and address); saves the file.
    void remove(const RememberedStation& station);

  private:
    void save();

    std::filesystem::path file_;
    bool saves_ = false;
    mutable std::mutex mutex_;
    std::vector<RememberedStation> stations_;
};

// The directory document for `stations`, in their order: the format stations.xml has.
std::string favourites_document(const std::vector<RememberedStation>& stations);
