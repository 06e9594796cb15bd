#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bundled_directory_service.h"
#include "base/process.h"
#include "control/chooser_list.h"
#include "stations/stream_lookup.h"

// Where a step's progress lines go (print_line, or a holder that keeps them for later).
using LineSink = std::function<void(const std::string& line)>;

// What start-up takes from the station directory.
struct LoadedDirectory {
    DirectoryServer directory_server;
    // The stations with their index by key.
    StreamLookup streams;
    StationLists station_lists;
    // What became of the bundled service: a broken stations.xml is told here, and the
    // stations are then its last good copy's or none.
    LocalDirectoryService service;
};

// The station directory in one call: the service to use (directory_server from configuration.ini
// in `program_dir`, else the build's), the bundled service started when that address is this
// PC's and nothing answers there, the download and extraction against xml-model.xml, and the
// four chooser lists and the index built from the stations. Writes its lines ("Updating the XML
// from ...", ...) through `say`. Throws StationDirectoryError whose what() is the text of the
// "Whoops..." box; a build whose own directory address is unusable throws std::runtime_error.
LoadedDirectory load_station_directory(const std::filesystem::path& program_dir,
                                       ProcessServices& processes, const LineSink& say);

// Runs load_station_directory on a worker of its own, started at once, so that the download
// and the extraction run beside the window toolkit's and the synthesiser's start. Its lines are
// held until release_lines(), so that none comes before the banner.
class DirectoryLoader {
  public:
    // `processes` must outlive the loader.
    DirectoryLoader(std::filesystem::path program_dir, ProcessServices& processes);
    // Waits for the worker.
    ~DirectoryLoader();
    DirectoryLoader(const DirectoryLoader&) = delete;
    DirectoryLoader& operator=(const DirectoryLoader&) = delete;

    // Writes the lines held so far; later lines are written as they come.
    void release_lines();
    // Waits for the worker and returns what it loaded, or throws what load_station_directory
    // threw. Once only.
    LoadedDirectory take();

  private:
    void say(const std::string& line);

    std::mutex mutex_;
    bool released_ = false;
    std::vector<std::string> held_;
    std::optional<LoadedDirectory> loaded_;
    std::exception_ptr error_;
    // Last, so that everything it uses exists before it starts.
    std::thread worker_;
};
