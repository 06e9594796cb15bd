/*
 * Reads this process's memory counters from /proc/self/status and restarts the peak count through
 * /proc/self/clear_refs.
 */
#include "tests/support/process_memory.h"

#include <fstream>

long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The match must be at the start of the line and include the colon. stol skips the padding
        // and stops at " kB".
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
