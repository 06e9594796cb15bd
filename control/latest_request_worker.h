#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Runs jobs one at a time on a worker thread of its own, in the order they were posted; jobs
// posted while one runs wait, and of those only the last is run: each replaces the one waiting
// before it. Suits requests where only the newest matters, such as volume levels behind a slow
// device. post() returns at once; the worker is a detached thread that ends when nothing waits
// and may outlive this object (it keeps what it needs).
class LatestRequestWorker {
  public:
    using Job = std::function<void()>;

    // Queues `job` in place of any job still waiting. `job` must not throw.
    void post(Job job);

  private:
    struct State {
        std::mutex mutex;
        std::optional<Job> waiting;
        bool running = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
