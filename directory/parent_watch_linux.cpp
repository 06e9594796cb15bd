#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "directory/parent_watch.h"

namespace {

// Whether `parent` has ended: gone, or a zombie its own parent has not reaped yet (kill(pid, 0)
// still succeeds for one).
bool ended(ProcessId parent) {
    if (!process_exists(parent)) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(parent) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state follows the command name, which is in parentheses and may hold any character.
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) {
        return false;
    }
    const char state = text[paren + 2];
    return state == 'Z' || state == 'X';
}

[[noreturn]] void end_now() {
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

void end_with_parent(ProcessId parent) {
    std::thread([parent] {
        // A pidfd polls readable once the process has ended, zombie or not, and wakes at once.
        const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(parent), 0);
        if (fd < 0 && errno == ESRCH) {
            end_now();
        }
        if (fd >= 0) {
            pollfd watched{static_cast<int>(fd), POLLIN, 0};
            int ready = 0;
            do {
                ready = ::poll(&watched, 1, -1);
            } while (ready < 0 && errno == EINTR);
            if (ready > 0) {
                end_now();
            }
            ::close(static_cast<int>(fd));
        }
        // Kernels before 5.3 have no pidfd.
        while (!ended(parent)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        end_now();
    }).detach();
}
