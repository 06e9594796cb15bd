#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The shortest time between two title notices.
inline constexpr std::chrono::seconds kTitleNoticeGap{10};

// One desktop notice of a song title: the title as its summary, the station as its body.
struct TitleNotice {
    std::string summary;
    std::string body;

    bool operator==(const TitleNotice&) const = default;
};

// Decides which song titles become notices, and when: each new title of the station playing, at
// most one notice every kTitleNoticeGap. A title that comes sooner is held until the gap has
// passed; a later one takes its place, and one held while the station stops or loses its title
// is dropped, so a notice never names what no longer plays. Plain code: the time is handed in.
class TitleNoticeLimiter {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `station` plays `title` at `now`; an empty title: none is known, an empty station: nothing
    // plays. Returns the notice to show now, if any: a title is new when it differs from the one
    // offered before or its station does.
    std::optional<TitleNotice> offer(const std::string& station, const std::string& title,
                                     TimePoint now);
    // The held notice, once it is due at `now`; it is then no longer held.
    std::optional<TitleNotice> take_due(TimePoint now);
    // When the held notice is due; nothing when none is held.
    std::optional<TimePoint> due() const;

  private:
    std::string station_;
    std::string title_;
    std::optional<TitleNotice> held_;
    std::optional<TimePoint> last_shown_;
};

// Shows the titles of the station playing as notices through `show`, as TitleNoticeLimiter
// decides, from a thread of its own: whoever offers a title never waits for the desktop. Every
// member may be called from any thread.
class TitleNotices {
  public:
    using Show = std::function<void(const std::string& summary, const std::string& body)>;

    // `show` is called on the notices' own thread, one notice at a time; it must not throw.
    explicit TitleNotices(Show show);
    // Drops the notices not shown yet and ends the thread (after a notice being shown).
    ~TitleNotices();
    TitleNotices(const TitleNotices&) = delete;
    TitleNotices& operator=(const TitleNotices&) = delete;

    // `station` plays `title` now (see TitleNoticeLimiter::offer).
    void title(const std::string& station, const std::string& title);

  private:
    void run();

    const Show show_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TitleNoticeLimiter limiter_;
    // Notices to show now, oldest first.
    std::deque<TitleNotice> ready_;
    bool closing_ = false;
    std::thread worker_;
};
