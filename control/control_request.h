#pragma once

#include "stations/station_choice.h"

// One request the control actions send to a target: play a choice (a station, stop, the random
// stream or the spoken text) or set a volume level.
struct ControlRequest {
    enum class Kind { play, volume };

    Kind kind = Kind::play;
    StationChoice choice;  // what to play, for a play
    int level = 0;         // 0 to 100, for a volume change

    static ControlRequest play(StationChoice choice) { return {Kind::play, std::move(choice), 0}; }
    static ControlRequest volume(int level) { return {Kind::volume, {}, level}; }

    bool operator==(const ControlRequest&) const = default;
};
