#pragma once

#include <array>
#include <string_view>

// Where one control of the main window sits, in pixels from the skin's top left corner.
struct ControlPlace {
    std::string_view name;  // the control's window name
    int x, y, width, height;
};

// The main window's controls in creation order. The positions are the remote's fixed grid; the
// sizes are ours, chosen so that no control overlaps another or leaves the skin (the toolkit's
// natural chooser size, 121x34 on GTK, fits neither the 30-pixel rows nor the lower row). The
// status light's pictures (15x15) cover the skin's round light.
inline constexpr std::array<ControlPlace, 11> kControlPlaces = {{
    {"volume", 160, 320, 58, 26},
    {"mode", 220, 320, 78, 26},
    {"minimise", 300, 323, 20, 20},
    {"close", 321, 323, 20, 20},
    {"all_stations", 120, 90, 230, 26},
    {"college_stations", 120, 120, 230, 26},
    {"community_stations", 120, 150, 230, 26},
    {"internet_stations", 120, 180, 230, 26},
    {"voice", 120, 210, 88, 26},
    {"message", 210, 210, 140, 20},
    {"status_light", 125, 325, 15, 15},
}};

// The place of the control called `name`; the first entry when there is none.
constexpr const ControlPlace& control_place(std::string_view name) {
    for (const ControlPlace& place : kControlPlaces) {
        if (place.name == name) {
            return place;
        }
    }
    return kControlPlaces[0];
}
