#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "settings/mode.h"

// The sleep timer's lengths the menu offers, in minutes.
inline constexpr int kSleepTimerMinutes[] = {15, 30, 60, 90};

// Stops the target at a set time of day: set it, and when check() finds the time has come it
// stops the target of the mode as the blank entry does. Choosing a station leaves it running;
// set_off() ends it; nothing of it is kept across runs. Every member may be called from any
// thread.
class SleepTimer {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // `stop` stops the target (the blank entry's action); `target` names the target the mode
    // picks now ("the Chumby", "the player"); `now` is the clock, the system's by default.
    SleepTimer(std::function<void()> stop, std::function<std::string()> target, Clock now = {});

    // Stops after `minutes` from now, in place of any earlier time; writes "The sleep timer
    // stops the Chumby at 23:15" (the target of the mode, local time).
    void set(int minutes);
    // Ends the timer without stopping anything.
    void set_off();
    // The minutes it was last set to while it runs; nothing when it is off or has ended.
    std::optional<int> minutes() const;
    // Stops the target (once, with one line) if the time has come. Call it now and then; a
    // clock that jumps past the time stops at the next call.
    void check();
    // A station was chosen after the timer ended: its note goes.
    void station_chosen();
    // The status light's line for the timer: "Sleep timer: stops at 23:15" while it runs,
    // "Stopped by the sleep timer" once it has stopped the target (until a station is chosen or
    // it is set again), else empty.
    std::string status_line() const;

    // Called after every change of status_line(), on the thread that made it, without the lock
    // held; it must not throw.
    void set_observer(std::function<void()> observer);

  private:
    void changed();

    const std::function<void()> stop_;
    const std::function<std::string()> target_;
    const Clock now_;
    mutable std::mutex mutex_;
    std::optional<std::chrono::system_clock::time_point> deadline_;
    int minutes_ = 0;
    bool ended_ = false;
    std::function<void()> observer_;
};

// `time` as local time "HH:MM".
// `time` in local time as strftime's `format` writes it (at most 31 bytes), e.g. "%H:%M".
std::string local_time_text(std::chrono::system_clock::time_point time, const char* format);
std::string clock_time(std::chrono::system_clock::time_point time);

// The name of `mode`'s target in the sleep timer's lines: "the Chumby" or "the player".
std::string sleep_target_name(std::optional<Mode> mode);
