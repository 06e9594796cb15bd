#include "base/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

void print_line(std::string_view line) {
    static std::mutex output_mutex;
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(output_mutex);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

void end_program() {
    std::fflush(stdout);
    std::_Exit(1);
}
