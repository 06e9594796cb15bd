#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Settings;

// How often the title of the station that plays is read again.
inline constexpr std::chrono::milliseconds kNowPlayingInterval = std::chrono::seconds(25);

// Whether config "now_playing" lets the program read titles from streams: yes unless the entry
// says no (0, no, off or false; see Settings::flag). Off, it opens no connection to any stream.
bool now_playing_enabled(const Settings& config);

// Keeps the title of the station that plays, read from its stream (see read_stream_title) on one
// worker thread of its own: once when the station starts and again every `interval` while it
// plays. A stream that announces no metadata is read once and then left alone until a station
// starts again. Reads only while `allowed` says so (asked before each read).
class NowPlaying {
  public:
    // Whether titles may be read from streams now; called on the worker thread.
    using ReadsAllowed = std::function<bool()>;
    // Called on the worker thread whenever what is known changes: `station` is the station that
    // plays, empty when nothing plays; `title` its current title (cleaned), empty when none is
    // known. Calls come one at a time, in order.
    using TitleChanged = std::function<void(const std::string& station, const std::string& title)>;
    // The address whose stream is read for a station's address: for a playlist, the stream the
    // target was given. Called on the worker thread before each read; may take a while.
    using StreamOf = std::function<std::string(const std::string& address)>;

    NowPlaying(ReadsAllowed allowed, TitleChanged on_change,
               std::chrono::milliseconds interval = kNowPlayingInterval, StreamOf stream_of = {});
    // Ends a read in progress and waits for the worker (within about a second).
    ~NowPlaying();
    NowPlaying(const NowPlaying&) = delete;
    NowPlaying& operator=(const NowPlaying&) = delete;

    // `station` now plays from `stream_address`: its title is read at once. A read for an
    // earlier station ends and its result is dropped.
    void playing(std::string station, std::string stream_address);
    // Nothing plays any more (stop, speech, closing): no more reads; a read in progress ends.
    void stopped();

  private:
    void run();
    // Whether the read begun in `generation` is no longer wanted.
    bool superseded(std::uint64_t generation) const;

    const ReadsAllowed allowed_;
    const TitleChanged on_change_;
    const std::chrono::milliseconds interval_;
    const StreamOf stream_of_;

    std::mutex mutex_;
    std::condition_variable wake_;
    // Changed under mutex_; atomic so that a read in progress can look without it.
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> closing_{false};
    bool active_ = false;
    bool left_alone_ = false;
    std::string station_;
    std::string address_;
    std::string title_;
    std::chrono::steady_clock::time_point next_read_;
    std::thread worker_;
};
