/*
 * Formats local times and runs the sleep timer. The timer keeps deadline_, minutes_ and ended_
 * under mutex_. set starts it and set_off clears it. check, called from outside, notices a
 * deadline that has passed, calls stop_ and marks the timer ended until another station is chosen
 * or the timer is set again. Each change prints a line and calls the observer through changed,
 * without the lock held.
 */
#include "control/sleep_timer.h"

#include <ctime>

#include "base/diagnostics.h"

std::string local_time_text(std::chrono::system_clock::time_point time, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
#ifdef WAVELARK_WINDOWS
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // strftime returns 0 when the text does not fit in 32 bytes, giving an empty string.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string clock_time(std::chrono::system_clock::time_point time) {
    return local_time_text(time, "%H:%M");
}

std::string sleep_target_name(std::optional<Mode> mode) {
    // Any mode other than winamp, including no mode, gets the device's wording.
    return mode == Mode::winamp ? "the player" : "the Chumby";
}

SleepTimer::SleepTimer(std::function<void()> stop, std::function<std::string()> target, Clock now)
    : stop_(std::move(stop)),
      target_(std::move(target)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

void SleepTimer::set(int minutes) {
    const auto deadline = now_() + std::chrono::minutes(minutes);
    {
        const std::lock_guard lock(mutex_);
        deadline_ = deadline;
        minutes_ = minutes;
        ended_ = false;
    }
    print_line("The sleep timer stops " + target_() + " at " + clock_time(deadline));
    changed();
}

void SleepTimer::set_off() {
    {
        const std::lock_guard lock(mutex_);
        // Does nothing, neither printing nor notifying, when the timer is neither running nor
        // ended.
        if (!deadline_ && !ended_) {
            return;
        }
        deadline_.reset();
        ended_ = false;
    }
    print_line("The sleep timer is off");
    changed();
}

std::optional<int> SleepTimer::minutes() const {
    const std::lock_guard lock(mutex_);
    // minutes_ stays set after the timer ends, so it is shown only while a deadline stands.
    return deadline_ ? std::optional<int>(minutes_) : std::nullopt;
}

// stop_ and the observer run after the lock is released, so either may call back into the timer.
// ended_ keeps the status line saying "stopped" until set, set_off or station_chosen.
void SleepTimer::check() {
    {
        const std::lock_guard lock(mutex_);
        if (!deadline_ || now_() < *deadline_) {
            return;
        }
        deadline_.reset();
        ended_ = true;
    }
    print_line("The sleep timer stopped " + target_());
    stop_();
    changed();
}

void SleepTimer::station_chosen() {
    {
        const std::lock_guard lock(mutex_);
        if (!ended_) {
            return;
        }
        ended_ = false;
    }
    changed();
}

std::string SleepTimer::status_line() const {
    const std::lock_guard lock(mutex_);
    if (deadline_) {
        return "Sleep timer: stops at " + clock_time(*deadline_);
    }
    return ended_ ? "Stopped by the sleep timer" : std::string();
}

void SleepTimer::set_observer(std::function<void()> observer) {
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SleepTimer::changed() {
    std::function<void()> observer;
    {
        const std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) {
        observer();
    }
}
