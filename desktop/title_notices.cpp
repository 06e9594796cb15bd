/*
 * Rate-limits song-title notices and shows them from a worker thread. TitleNoticeLimiter keeps the
 * last offered title, at most one held notice and the time the last notice was shown. TitleNotices
 * guards one limiter and a queue of ready notices with a mutex. Its worker sleeps on the condition
 * variable until a notice is ready, the held one is due, or closing is set, then shows the ready
 * notices with the lock released.
 */
#include "desktop/title_notices.h"

std::optional<TitleNotice> TitleNoticeLimiter::offer(const std::string& station,
                                                     const std::string& title, TimePoint now) {
    // The same station and title again is not new: nothing changes, and a held notice stays held.
    if (station == station_ && title == title_) {
        return std::nullopt;
    }
    station_ = station;
    title_ = title;
    // Any change drops the held notice, so that a notice never names a title that no longer plays.
    held_.reset();
    if (station.empty() || title.empty()) {
        return std::nullopt;
    }
    TitleNotice notice{title, station};
    // For example, if a notice was shown at 0 s, a new title at 4 s is held until 10 s, and
    // another title at 7 s replaces it.
    if (last_shown_ && now - *last_shown_ < kTitleNoticeGap) {
        held_ = std::move(notice);
        return std::nullopt;
    }
    last_shown_ = now;
    return notice;
}

std::optional<TitleNotice> TitleNoticeLimiter::take_due(TimePoint now) {
    // due() has a value whenever held_ does, because offer only holds a notice after one has been
    // shown.
    if (!held_ || now < *due()) {
        return std::nullopt;
    }
    last_shown_ = now;
    std::optional<TitleNotice> notice = std::move(held_);
    held_.reset();
    return notice;
}

std::optional<TitleNoticeLimiter::TimePoint> TitleNoticeLimiter::due() const {
    if (!held_) {
        return std::nullopt;
    }
    return *last_shown_ + kTitleNoticeGap;
}

TitleNotices::TitleNotices(Show show) : show_(std::move(show)), worker_([this] { run(); }) {}

TitleNotices::~TitleNotices() {
    {
        const std::lock_guard lock(mutex_);
        // closing_ is set under the lock so the worker cannot miss it between its check and its
        // wait.
        closing_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void TitleNotices::title(const std::string& station, const std::string& title) {
    {
        const std::lock_guard lock(mutex_);
        if (std::optional<TitleNotice> notice =
                limiter_.offer(station, title, std::chrono::steady_clock::now())) {
            ready_.push_back(std::move(*notice));
        }
    }
    // A notice to show, or a held one now due at another time (or not at all).
    wake_.notify_all();
}

void TitleNotices::run() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (ready_.empty()) {
            // The worker waits until the held notice is due, or until title() or the destructor
            // wakes it; a spurious wake only loops.
            if (const std::optional<TitleNoticeLimiter::TimePoint> due = limiter_.due()) {
                wake_.wait_until(lock, *due);
            } else {
                wake_.wait(lock);
            }
        }
        if (closing_) {
            return;
        }
        if (std::optional<TitleNotice> due = limiter_.take_due(std::chrono::steady_clock::now())) {
            ready_.push_back(std::move(*due));
        }
        while (!ready_.empty()) {
            const TitleNotice notice = std::move(ready_.front());
            ready_.pop_front();
            // The lock is released while the desktop answers, so title() never waits on show_.
            lock.unlock();
            show_(notice.summary, notice.body);
            lock.lock();
        }
    }
}
