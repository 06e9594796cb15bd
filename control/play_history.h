#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "control/remembered_station.h"

// The file of recently played stations and heard titles in the program directory.
inline constexpr const char* kHistoryFileName = "history.ini";

// How many different stations "Recently played" keeps, and how many titles the song history.
inline constexpr std::size_t kRecentStations = 10;
inline constexpr std::size_t kSongHistoryLength = 500;

// One title heard: when, on which station, and the title as the stream announced it.
struct HeardSong {
    std::chrono::system_clock::time_point time;
    std::string station;
    std::string title;

    bool operator==(const HeardSong&) const = default;
};

// The stations played last (different ones, newest first) and the titles heard (newest first),
// kept in history.ini and written atomically after every change. Every member may be called
// from any thread.
class PlayHistory {
  public:
    // Nothing kept and no file: for tests.
    PlayHistory() = default;
    // Reads `file` (absent: nothing played yet). A damaged file is reported in one line and set
    // aside as "history.ini.damaged"; the history then starts empty.
    explicit PlayHistory(std::filesystem::path file);

    std::vector<RememberedStation> recently_played() const;
    std::vector<HeardSong> songs() const;

    // `station` was sent to a target: it goes to the front of the recently played (once) and a
    // new play begins, in which each title counts once.
    void played(const RememberedStation& station);
    // `title` was heard on `station` at `time`: kept unless it was already heard in this play.
    // An empty title or station is ignored.
    void heard(const std::string& station, const std::string& title,
               std::chrono::system_clock::time_point time);

    // Called after the song history changed, on the thread that changed it, without the lock
    // held; it must not throw. Empty: no one is told.
    void set_songs_observer(std::function<void()> observer);

  private:
    void save() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<RememberedStation> recent_;
    std::vector<HeardSong> songs_;
    // The station and titles of the play under way.
    std::string playing_;
    std::set<std::string> heard_in_play_;
    std::function<void()> songs_observer_;
};

// `song`'s time as the song history shows it: local time, "2026-12-17 23:15".
std::string song_time(const HeardSong& song);
// `song` as one line of copied text: its time, station and title, tab-separated.
std::string song_line(const HeardSong& song);

// The text of history.ini for `recent` and `songs`.
std::string history_document(const std::vector<RememberedStation>& recent,
                             const std::vector<HeardSong>& songs);
// The recently played stations and songs of `document`, as history_document writes it. Throws
// std::runtime_error naming the first line that is not of that form.
void read_history_document(std::string_view document, std::vector<RememberedStation>& recent,
                           std::vector<HeardSong>& songs);
