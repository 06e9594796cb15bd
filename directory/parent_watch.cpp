/*
 * Watches the parent from a detached thread, checking every 500 ms, and once process_exists
 * reports it gone, flushes standard output and exits at once with status 0.
 */
#include "directory/parent_watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

void end_with_parent(ProcessId parent) {
    std::thread([parent] {
        while (process_exists(parent)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();
}
