/*
 * Writes whole lines to standard output under one lock, so lines written through it from several
 * threads do not mix.
 */
#include "app/diagnostics.h"

#include <cstdio>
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
