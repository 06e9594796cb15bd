/*
 * Reads and writes the remote's kept values in the Settings map, and places a kept window on the
 * screens present now. Each reader returns nothing rather than a bad value: integers outside the
 * int range and volumes outside 0 to 100 are dropped. place_on_screens works one axis at a time
 * through three helpers: overlap measures the visible pixels (capped at kVisibleMargin),
 * distance_along says how far off a screen the window lies, and clamp_along pulls it back on.
 */
#include "control/kept_state.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// The range check comes before the cast, so a stored number too large for int reads as missing
// instead of changing value.
std::optional<int> kept_int(const Settings& config, const char* key) {
    const std::optional<std::int64_t> value = config.integer(key);
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// How far `rect` must move to lie on `screen` along one axis.
long long distance_along(int start, int length, int screen_start, int screen_length) {
    // Before the screen, the distance is the gap to its start; otherwise it is the overhang past
    // its far edge. Screen 0 width 1920, window at 1900 width 200: over = 2100 - 1920 = 180.
    if (start < screen_start) {
        return static_cast<long long>(screen_start) - start;
    }
    const long long over = static_cast<long long>(start) + length - screen_start - screen_length;
    return over > 0 ? over : 0;
}

int clamp_along(int start, int length, int screen_start, int screen_length) {
    // A window at least as wide as the screen gets its start on the screen's start. Otherwise, on
    // screen 0 width 1920, a window of 300 at 1800 is clamped to 1620.
    if (length >= screen_length) {
        return screen_start;
    }
    return std::clamp(start, screen_start, screen_start + screen_length - length);
}

int overlap(int start, int length, int screen_start, int screen_length) {
    const long long from = std::max<long long>(start, screen_start);
    const long long to = std::min<long long>(static_cast<long long>(start) + length,
                                             static_cast<long long>(screen_start) + screen_length);
    // Capped at kVisibleMargin, since callers only compare it with a need of at most that size. A
    // window at -100 width 200 on screen 0..1920 shows 100 pixels, reported as 48.
    return to > from ? static_cast<int>(std::min<long long>(to - from, kVisibleMargin)) : 0;
}

}  // namespace

std::optional<int> kept_volume(const Settings& config) {
    const std::optional<int> level = kept_int(config, kKeptVolumeKey);
    // A stored 101 or -1 reads as no kept volume.
    return level && *level >= 0 && *level <= 100 ? level : std::nullopt;
}

void keep_volume(Settings& config, int level) {
    config.set(kKeptVolumeKey, std::int64_t{level});
}

std::optional<RememberedStation> kept_station(const Settings& config) {
    RememberedStation station{
        config.text(kKeptStationKey), {}, {}, config.text(kKeptStationUrlKey)};
    // keep_station writes empty strings for no station, so a cleared entry reads back as nothing.
    if (station.name.empty() || station.stream_url.empty()) {
        return std::nullopt;
    }
    return station;
}

void keep_station(Settings& config, const std::optional<RememberedStation>& station) {
    config.set(kKeptStationKey, station ? station->name : std::string());
    config.set(kKeptStationUrlKey, station ? station->stream_url : std::string());
}

bool resume_enabled(const Settings& config) {
    // Only exactly 1 turns it on; a missing entry or any other number means off.
    return config.integer(kResumeKey).value_or(0) == 1;
}

std::optional<ScreenPoint> kept_window_position(const Settings& config) {
    const std::optional<int> x = kept_int(config, kWindowXKey);
    const std::optional<int> y = kept_int(config, kWindowYKey);
    if (!x || !y) {
        return std::nullopt;
    }
    return ScreenPoint{*x, *y};
}

void keep_window_position(Settings& config, ScreenPoint position) {
    config.set(kWindowXKey, std::int64_t{position.x});
    config.set(kWindowYKey, std::int64_t{position.y});
}

ScreenPoint place_on_screens(ScreenPoint kept, int width, int height,
                             const std::vector<ScreenRect>& screens) {
    // A window narrower than the margin needs only its own width visible: width 30 needs 30.
    const int need_x = std::min(width, kVisibleMargin);
    const int need_y = std::min(height, kVisibleMargin);
    const ScreenRect* nearest = nullptr;
    long long nearest_distance = std::numeric_limits<long long>::max();
    for (const ScreenRect& screen : screens) {
        // The first screen that shows enough on both axes keeps the position unchanged.
        if (overlap(kept.x, width, screen.x, screen.width) >= need_x &&
            overlap(kept.y, height, screen.y, screen.height) >= need_y) {
            return kept;
        }
        // The distance is the sum of both axes; the strict comparison lets the earlier screen win
        // a tie.
        const long long dx = distance_along(kept.x, width, screen.x, screen.width);
        const long long dy = distance_along(kept.y, height, screen.y, screen.height);
        if (dx + dy < nearest_distance) {
            nearest_distance = dx + dy;
            nearest = &screen;
        }
    }
    // Reached only with an empty list of screens.
    if (!nearest) {
        return kept;
    }
    return {clamp_along(kept.x, width, nearest->x, nearest->width),
            clamp_along(kept.y, height, nearest->y, nearest->height)};
}
