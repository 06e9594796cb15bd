/*
 * Reads the playing station's stream title on a worker thread and reports every change of station
 * or title through the callback. playing and stopped change the shared state under mutex_, bump
 * generation_ and wake the thread; a read running for an older generation is asked to stop through
 * superseded, and its result is dropped. A stream without metadata is left alone until the next
 * playing call.
 */
#include "control/now_playing.h"

#include "net/icy_title_reader.h"
#include "settings/settings.h"

bool now_playing_enabled(const Settings& config) {
    return config.flag("now_playing", true);
}

NowPlaying::NowPlaying(ReadsAllowed allowed, TitleChanged on_change,
                       std::chrono::milliseconds interval, StreamOf stream_of)
    : allowed_(std::move(allowed)),
      on_change_(std::move(on_change)),
      interval_(interval),
      stream_of_(std::move(stream_of)) {
    // Started in the body, after every member it reads has been set.
    worker_ = std::thread([this] { run(); });
}

NowPlaying::~NowPlaying() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    // Waits for any read in progress; superseded turns true on closing_, so the read's cancel
    // check sees the shutdown.
    worker_.join();
}

void NowPlaying::playing(std::string station, std::string stream_address) {
    {
        std::lock_guard lock(mutex_);
        // The new generation makes any read in flight count as superseded.
        ++generation_;
        active_ = true;
        left_alone_ = false;
        station_ = std::move(station);
        address_ = std::move(stream_address);
        title_.clear();
        // Now, so the first read of a new station happens at once.
        next_read_ = std::chrono::steady_clock::now();
    }
    wake_.notify_one();
}

void NowPlaying::stopped() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        active_ = false;
        station_.clear();
        address_.clear();
        title_.clear();
    }
    wake_.notify_one();
}

bool NowPlaying::superseded(std::uint64_t generation) const {
    return closing_ || generation_ != generation;
}

void NowPlaying::run() {
    std::string reported_station;
    std::string reported_title;
    std::unique_lock lock(mutex_);
    while (!closing_) {
        // Both start empty, so nothing is reported before a station plays; after stopped, the
        // empty station and title are reported once.
        if (station_ != reported_station || title_ != reported_title) {
            reported_station = station_;
            reported_title = title_;
            // Outside the lock, so that the callback may hand over to another thread and wait.
            lock.unlock();
            on_change_(reported_station, reported_title);
            lock.lock();
            continue;
        }
        if (!active_ || left_alone_) {
            // No timeout: only playing, stopped or the destructor wake it.
            wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < next_read_) {
            wake_.wait_until(lock, next_read_);
            continue;
        }
        next_read_ = std::chrono::steady_clock::now() + interval_;
        // When reads are not allowed, the title is cleared and reported on the next pass, and the
        // check repeats after the interval.
        if (!allowed_()) {
            title_.clear();
            continue;
        }
        const std::uint64_t generation = generation_;
        // Copied under the lock; stream_of_ maps it afterwards, outside the lock.
        std::string address = address_;
        lock.unlock();
        if (stream_of_) {
            address = stream_of_(address);
        }
        const StreamTitleRead read =
            read_stream_title(address, [this, generation] { return superseded(generation); });
        lock.lock();
        // The station changed or stopped during the read, so its result is dropped and next_read_
        // is left as playing set it.
        if (generation != generation_) {
            continue;
        }
        // The interval counts from the end of a read, so a slow stream is not read back to back.
        next_read_ = std::chrono::steady_clock::now() + interval_;
        switch (read.outcome) {
            case StreamTitleRead::Outcome::title:
                title_ = read.title;
                break;
            case StreamTitleRead::Outcome::no_metadata:
                // left_alone_ stops further reads until the next playing call resets it.
                left_alone_ = true;
                title_.clear();
                break;
            case StreamTitleRead::Outcome::failed:
                // An old title would stay on show for a station that no longer answers.
                title_.clear();
                break;
        }
    }
}
