#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/remembered_station.h"
#include "settings/settings.h"

// What the remote keeps across runs besides the mode and the voice: the volume last chosen, the
// station playing when it closed, and where its window was. All of it lives in the settings map
// and so in the state file, under keys of its own that older programs keep as they are.
inline constexpr const char* kKeptVolumeKey = "volume";
inline constexpr const char* kKeptStationKey = "last_station";
inline constexpr const char* kKeptStationUrlKey = "last_station_url";
inline constexpr const char* kWindowXKey = "window_x";
inline constexpr const char* kWindowYKey = "window_y";
// configuration.ini's switch: 1 plays the kept station again at start-up (default 0).
inline constexpr const char* kResumeKey = "resume";

// The volume last chosen (0 to 100); nothing when none was or the entry is not such a level.
std::optional<int> kept_volume(const Settings& config);
void keep_volume(Settings& config, int level);

// The station playing at the last close: its name and stream address (enough to play it again,
// from the directory or by its own address); nothing when none played.
std::optional<RememberedStation> kept_station(const Settings& config);
// `station` now plays; nothing: none does (a stop, or the random stream).
void keep_station(Settings& config, const std::optional<RememberedStation>& station);

// Whether config "resume" asks for the kept station at start-up.
bool resume_enabled(const Settings& config);

// A rectangle on the screen, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The window's position at the last close; nothing when none was kept.
std::optional<ScreenPoint> kept_window_position(const Settings& config);
void keep_window_position(Settings& config, ScreenPoint position);

// How much of the window must lie on a screen for it to stay where it was: enough to take hold
// of it and drag it.
inline constexpr int kVisibleMargin = 48;

// Where a window of `width` x `height` kept at `kept` goes on `screens` (their usable areas):
// where it was when at least kVisibleMargin pixels of it each way lie on one screen, else
// pulled wholly onto the screen nearest to where it was (its top left corner on that screen
// when it is larger than the screen). `kept` itself when there are no screens.
ScreenPoint place_on_screens(ScreenPoint kept, int width, int height,
                             const std::vector<ScreenRect>& screens);
