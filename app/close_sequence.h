#pragma once

#include <filesystem>

#include "base/process.h"
#include "settings/settings.h"

// Ends the program: writes the settings to the state file in `program_dir` (a failure is
// reported in one line and the close goes on), terminates the SSH clients and the directory
// service this program started, flushes standard output and ends the process at once with exit
// status 1, cutting every worker short.
[[noreturn]] void run_close_sequence(const Settings& config, ProcessServices& processes,
                                     const std::filesystem::path& program_dir);
