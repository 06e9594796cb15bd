#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/app_context.h"
#include "stations/station_record.h"

// How long a reload waits for the directory service to serve a changed stations.xml: the
// bundled service reads a changed file again within a quarter of a second.
inline constexpr std::chrono::milliseconds kChangedDirectoryWait{5000};

// The directory downloaded again from `directory_server` after stations.xml in `program_dir`
// was changed: downloaded (and extracted against xml-model.xml) until what the service serves
// is what the file holds, or `wait` has passed, when what it serves then is taken and one line
// says so. Throws what download_station_directory throws. Safe on any thread.
std::vector<StationRecord> download_changed_stations(
    const DirectoryServer& directory_server, const std::filesystem::path& program_dir,
    std::chrono::milliseconds wait = kChangedDirectoryWait);

// Puts `stations` in place of the program's stations and rebuilds the four chooser lists in
// place (the window's choosers show them once told). On the main thread.
void install_stations(AppContext& ctx, std::vector<StationRecord> stations);
