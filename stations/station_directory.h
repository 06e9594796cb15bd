#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "stations/station_list.h"

struct AppContext;

// Downloads the directory document from `address` (5 s time-out on connecting and on each read)
// and extracts it against the model file `model_file`. Throws std::exception subclasses whose
// what() is the error's text as shown to the user.
std::vector<StationRecord> download_station_directory(const std::string& address,
                                                      const std::filesystem::path& model_file);

// Start-up's directory step: writes the progress lines and returns the stations. On any failure
// it writes the error line, shows the "Whoops..." box through ctx.alerts and ends the process
// with exit status 1.
std::vector<StationRecord> update_stations_list(AppContext& ctx);
