/*
 * Polls a condition on the calling thread, sleeping 20 ms between checks, until it holds or a
 * steady-clock deadline passes; the condition is checked at least once.
 */
#include "tests/support/wait_for.h"

#include <thread>

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
