#include "base/output_channel.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/diagnostics.h"

namespace {

// Where a user's own state goes when the program directory is not theirs to write:
// $XDG_STATE_HOME/wavelark, else ~/.local/state/wavelark.
std::filesystem::path user_state_directory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        return std::filesystem::path(state) / "wavelark";
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "wavelark";
    }
    return {};
}

std::FILE* open_log(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return nullptr;
    }
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    const std::filesystem::path log = directory / kLogFileName;
    rotate_log(log);
    return std::fopen(log.c_str(), "ae");
}

}  // namespace

// A program started from the desktop menu has its standard output in the session's journal or
// nowhere, so the lines go to the log as well; one started from a terminal or by a script keeps
// them on its standard output too.
OutputChannel route_output(const std::filesystem::path& program_dir) {
    std::FILE* log = open_log(program_dir);
    if (!log) {
        log = open_log(user_state_directory());
    }
    if (!log) {
        return OutputChannel::inherited;
    }
    also_send_lines_to(log);
    return OutputChannel::log_file;
}
