#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "targets/request_outcome.h"

// Runs the requests for the device and the player one at a time, on a worker thread of its own,
// in the order they were posted, so that what a target ends with is what was chosen last.
// A request may belong to a slot ("chumby play", "winamp volume", ...): a later request of the
// same slot supersedes it. One still waiting is then dropped unrun; one already running sees
// its StillWanted turn false, so that its target can leave out what it has not sent yet (a
// slow playlist fetch for the device). A request without a slot (the spoken text) is never
// dropped and keeps its place. post() returns at once; the worker is a detached thread that
// ends when nothing waits and may outlive this object (it keeps what it needs). Copies share
// one worker.
class RequestWorker {
  public:
    // Runs one request; `still_wanted` says whether no later request of its slot came since.
    // Must not throw.
    using Job = std::function<void(const StillWanted& still_wanted)>;

    // Queues `job` behind every request posted before it, dropping a waiting request of the
    // same `slot` (an empty slot supersedes nothing and is superseded by nothing).
    void post(const std::string& slot, Job job);

  private:
    struct Request {
        std::string slot;
        std::uint64_t number = 0;
        Job job;
    };
    struct State {
        std::mutex mutex;
        std::deque<Request> waiting;
        // The number of the last request posted to each slot.
        std::map<std::string, std::uint64_t> latest;
        std::uint64_t posted = 0;
        bool running = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};
