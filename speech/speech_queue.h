#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

// Lets speech requests run one at a time, in the order they were made: each request takes a
// ticket when it is made and waits for its turn before it touches the synthesiser or the output
// file. Safe to use from any thread.
class SpeechQueue {
  public:
    using Ticket = std::uint64_t;

    // The next ticket in arrival order.
    Ticket take_ticket();
    // Blocks until `ticket` is being served.
    void wait_for_turn(Ticket ticket);
    // Ends the turn of `ticket` (the one being served) and lets the next ticket run.
    void end_turn(Ticket ticket);
    // Gives up `ticket` before its turn (its request could not start), so that later tickets do
    // not wait for it.
    void abandon(Ticket ticket);
    // Blocks until every ticket taken so far has been served or abandoned.
    void wait_until_idle();

  private:
    // Moves on to the next ticket that has not been abandoned. Holds the lock.
    void advance();

    std::mutex mutex_;
    std::condition_variable changed_;
    Ticket next_ticket_ = 0;
    Ticket now_serving_ = 0;
    std::set<Ticket> abandoned_;
};
