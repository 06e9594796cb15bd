#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
// What the desktop is told about: what plays and how loud.
struct MediaState {
    bool playing = false;
    std::string station;        // name of the station playing, empty when none
    std::string title;          // song title when known, else empty
    std::optional<int> volume;  // target's level 0..100 when known
};
// What the desktop may ask for; each runs on the main thread (the implementation posts there).
struct MediaCommands {
    std::function<void()> play, stop, play_pause, next, previous;
    std::function<void(int percent)> set_volume;
};
class MediaControls {
  public:
    virtual ~MediaControls() = default;
    virtual void update(const MediaState& state) = 0;
};
// Starts the system's media controls (Linux: MPRIS on the session bus; Windows: media hot keys).
// Nothing when there are none, after one line saying why through `report_line`.
std::unique_ptr<MediaControls> start_media_controls(
    MediaCommands commands, std::function<void(const std::string&)> report_line,
    std::function<void(std::function<void()>)> run_on_main);
