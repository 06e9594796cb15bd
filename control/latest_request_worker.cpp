/*
 * The first post starts a detached thread that drains the one waiting slot; the thread holds its
 * own copy of the shared State, so it may outlive the worker.
 */
#include "control/latest_request_worker.h"

#include <thread>

void LatestRequestWorker::post(Job job) {
    std::lock_guard lock(state_->mutex);
    state_->waiting = std::move(job);
    if (state_->running) {
        return;
    }
    state_->running = true;
    std::thread([state = state_] {
        for (;;) {
            Job next;
            {
                std::lock_guard lock(state->mutex);
                if (!state->waiting) {
                    state->running = false;
                    return;
                }
                next = std::move(*state->waiting);
                state->waiting.reset();
            }
            // Runs outside the lock, so a post during the job only replaces the waiting slot.
            next();
        }
    }).detach();
}
