#pragma once

#include <cstdint>
#include <filesystem>

// Where the program's lines (standard output and standard error) go.
enum class OutputChannel {
    // As the program was started: a terminal, a pipe or a file.
    inherited,
    // The console of the program that started it (a window program has none of its own).
    parent_console,
    // The log file beside the program: started from the desktop, there is nobody to read them.
    // On Linux the lines go there always, and to the standard output as started too.
    log_file,
    // Nowhere: no console and the log file cannot be opened.
    none,
};

// The name of the log file in the program directory, and the size (bytes) at which it is moved
// aside to "<name>.1" when the program starts.
inline constexpr const char* kLogFileName = "wavelark.log";
inline constexpr std::uintmax_t kLogRotateBytes = 1024 * 1024;

// Sends the lines somewhere they can be read; call it first in main, before anything is written.
// Keeps standard handles the program was given; on Windows, where the program is a window
// program without a console, it otherwise attaches to the starting program's console, else
// appends to kLogFileName in `program_dir` (after rotate_log). On Linux the lines always go to
// the standard output as started and are appended to kLogFileName (after rotate_log) in
// `program_dir`, or, when that cannot be written, in $XDG_STATE_HOME/wavelark (by default
// ~/.local/state/wavelark). Returns where the lines go; fails only to OutputChannel::none (on
// Linux: inherited, without a log), never throws.
OutputChannel route_output(const std::filesystem::path& program_dir);

// Moves `log` to "<log>.1" (replacing an older one) when it holds `limit` bytes or more, so the
// log and its one predecessor together stay near twice `limit` for runs of ordinary length.
// Returns whether it moved the file; a missing file or a failed move is not an error.
bool rotate_log(const std::filesystem::path& log, std::uintmax_t limit = kLogRotateBytes);
