#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "control/chooser_list.h"
#include "stations/station_choice.h"

// What the four station choosers show, so that together they show what plays: one chooser
// shows the station (or the random stream) and the others their blank entry. In plain code, so
// the window only applies it.
//
// The choosers in the order of StationLists: all, college, community, internet stations.
inline constexpr std::size_t kStationChooserCount = 4;
// The entry each chooser shows; nothing for no entry.
using ChooserSelections = std::array<std::optional<std::size_t>, kStationChooserCount>;

// The entry of `list` that stands for `choice`: the blank entry for a stop, "Random!" for the
// random stream, a station's entry (by its record when the choice has one, else by its key);
// nothing when `list` has none, and for the spoken text.
std::optional<std::size_t> entry_for(const ChooserList& list, const StationChoice& choice);

// What the choosers show after entry `entry` of chooser `chooser` was chosen there: that entry,
// and every other chooser its blank entry. A caption chosen (no choice) changes no other
// chooser.
ChooserSelections selections_after_choice(const StationLists& lists, const ChooserSelections& shown,
                                          std::size_t chooser, std::size_t entry);

// What the choosers show once a target has started `playing`, whoever chose it (a chooser, the
// program menu, the media keys, the sleep timer): unchanged when a chooser shows it already,
// else the all-stations chooser shows it and the others their blank entry; a stop, or a station
// no list holds, shows the blank entry everywhere. The spoken text changes nothing: it
// interrupts the station rather than replacing the choice.
ChooserSelections selections_after_start(const StationLists& lists, const ChooserSelections& shown,
                                         const StationChoice& playing);
