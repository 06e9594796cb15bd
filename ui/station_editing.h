#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "directory/directory_files.h"
#include "stations/station_record.h"
#include "stations/stream_lookup.h"

// What the window needs to edit the station directory from its program menu: the directory
// file the service serves, the stations listed now, and how the program takes up a change.
struct StationEditing {
    // False when the directory in use is another computer's: the menu's items are then greyed.
    bool editable = false;
    DirectoryFiles files;
    // The stations the choosers list now (read on the main thread).
    const StreamLookup* streams = nullptr;
    // Downloads the directory again once its service serves the changed file. Runs on a
    // worker thread; nothing when the download failed (after one line saying why).
    std::function<std::optional<std::vector<StationRecord>>()> download;
    // Puts `stations` in place of the program's stations and rebuilds the choosers' lists in
    // place. On the main thread.
    std::function<void(std::vector<StationRecord> stations)> install;
};
