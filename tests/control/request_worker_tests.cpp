/*
 * Checks that a RequestWorker runs posted requests one at a time and in posting order. A waiting
 * request is dropped when a later one with the same slot name is posted, but requests posted with
 * an empty name are all kept. The first job blocks the worker until `release` is set, so the six
 * later posts all queue behind it.
 */
#include "control/request_worker.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(RequestWorker, RunsInOrderDroppingWaitingRequestsOfASlotButNeverOnesWithout) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ran;
    bool first_started = false;
    bool release = false;
    bool first_still_wanted = true;
    RequestWorker worker;
    const auto job = [&](std::string name) {
        return [&, name](const StillWanted&) {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            changed.notify_all();
        };
    };
    worker.post("play", [&](const StillWanted& still_wanted) {
        std::unique_lock lock(mutex);
        first_started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        // Read after "second" and "third" were posted under the same "play" slot, so the test
        // expects this running request to be told it is no longer wanted.
        first_still_wanted = still_wanted();
        ran.push_back("first");
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return first_started; });
    }
    worker.post("play", job("second"));
    worker.post("", job("speech"));
    worker.post("volume", job("volume 10"));
    worker.post("", job("more speech"));
    worker.post("play", job("third"));
    worker.post("volume", job("volume 20"));
    {
        std::unique_lock lock(mutex);
        release = true;
        changed.notify_all();
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return ran.size() == 5; }));
    }
    EXPECT_FALSE(first_still_wanted);
    // "second" and "volume 10" are dropped, and their successors run where they were posted, not
    // where the dropped ones stood.
    EXPECT_EQ(ran,
              (std::vector<std::string>{"first", "speech", "more speech", "third", "volume 20"}));
}

}  // namespace
