#pragma once

#include <filesystem>

#include "app/process.h"
#include "app/settings.h"

// The file name of the SSH client, as the close sequence looks for it among this program's
// children.
#ifdef WAVELARK_WINDOWS
inline constexpr const char* kSshClientFileName = "plink.exe";
#else
inline constexpr const char* kSshClientFileName = "plink";
#endif

// Ends the program: writes the settings to the state file in `program_dir` (a failure is
// reported in one line and the close goes on), terminates the SSH clients this program started,
// flushes standard output and ends the process at once with exit status 1, cutting every worker
// short.
[[noreturn]] void run_close_sequence(const Settings& config, ProcessServices& processes,
                                     const std::filesystem::path& program_dir);
