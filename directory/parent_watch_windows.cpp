#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "directory/parent_watch.h"

void end_with_parent(ProcessId parent) {
    std::thread([parent] {
        // A process that has ended has its exit code, even while a handle keeps it listed.
        while (process_exists(parent)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();
}
