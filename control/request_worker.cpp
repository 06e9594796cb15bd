/*
 * Queues jobs under the shared state's mutex and runs them one at a time on a detached thread,
 * dropping waiting jobs that a later post of the same slot supersedes.
 */
#include "control/request_worker.h"

#include <algorithm>
#include <thread>

void RequestWorker::post(const std::string& slot, Job job) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t number = ++state_->posted;
    if (!slot.empty()) {
        std::erase_if(state_->waiting,
                      [&](const Request& request) { return request.slot == slot; });
        state_->latest[slot] = number;
    }
    state_->waiting.push_back({slot, number, std::move(job)});
    if (state_->running) {
        return;
    }
    // running is set and cleared under the same lock as the queue. A post that races the worker's
    // end either finds running false and starts a new thread, or its job is taken by the old one.
    state_->running = true;
    std::thread([state = state_] { run(state); }).detach();
}

void RequestWorker::run(const std::shared_ptr<State>& state) {
    for (;;) {
        Request next;
        {
            std::lock_guard lock(state->mutex);
            if (state->waiting.empty()) {
                state->running = false;
                return;
            }
            next = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        // By value: a target may keep it beyond this request.
        const StillWanted still_wanted = [state, slot = next.slot, number = next.number] {
            if (slot.empty()) {
                return true;
            }
            std::lock_guard lock(state->mutex);
            // True only if no later post came for this slot. For example, play #3 followed by play
            // #5 makes #3's check false.
            return state->latest[slot] == number;
        };
        next.job(still_wanted);
    }
}
