/*
 * Works out which entry each of the four station choosers shows, so that together they show what
 * plays. A chooser number picks its list, entries are matched against a choice by kind and then by
 * record place or key, and the blank selection puts every chooser on its stop entry. Both update
 * functions start from that blank selection and then set at most one chooser.
 */
#include "control/chooser_selection.h"

namespace {

// Chooser 3, and any larger number, gives the internet list.
const ChooserList& list_of(const StationLists& lists, std::size_t chooser) {
    switch (chooser) {
        case 0:
            return lists.all_stations;
        case 1:
            return lists.college_stations;
        case 2:
            return lists.community_stations;
        default:
            return lists.internet_stations;
    }
}

// Whether `entry` stands for what `playing` names: the same kind, and for a station the same
// record (where both know it) or else the same key.
bool same_choice(const StationChoice& entry, const StationChoice& playing) {
    if (entry.kind != playing.kind) {
        return false;
    }
    if (entry.kind != StationChoice::Kind::station) {
        return true;
    }
    // A playing choice with its own stream URL matches no list entry.
    if (!playing.own_stream_url.empty()) {
        return false;
    }
    // Record places decide when both sides have one; otherwise the keys are compared.
    return entry.record && playing.record ? *entry.record == *playing.record
                                          : entry.key == playing.key;
}

ChooserSelections blank_everywhere(const StationLists& lists) {
    ChooserSelections blank;
    for (std::size_t chooser = 0; chooser < kStationChooserCount; ++chooser) {
        blank[chooser] = entry_for(list_of(lists, chooser), StationChoice::stop());
    }
    return blank;
}

}  // namespace

std::optional<std::size_t> entry_for(const ChooserList& list, const StationChoice& choice) {
    if (choice.kind == StationChoice::Kind::spoken_text) {
        return std::nullopt;
    }
    // A linear scan where the first match wins; a caption has no choice and is skipped.
    for (std::size_t entry = 0; entry < list.size(); ++entry) {
        if (const std::optional<StationChoice> stands_for = list.choice(entry);
            stands_for && same_choice(*stands_for, choice)) {
            return entry;
        }
    }
    return std::nullopt;
}

ChooserSelections selections_after_choice(const StationLists& lists, const ChooserSelections& shown,
                                          std::size_t chooser, std::size_t entry) {
    const ChooserList& list = list_of(lists, chooser);
    // An entry past the end becomes no entry, and a caption keeps the other choosers as shown.
    if (entry >= list.size() || !list.choice(entry)) {
        ChooserSelections unchanged = shown;
        unchanged[chooser] = entry < list.size() ? std::optional(entry) : std::nullopt;
        return unchanged;
    }
    ChooserSelections selections = blank_everywhere(lists);
    selections[chooser] = entry;
    return selections;
}

ChooserSelections selections_after_start(const StationLists& lists, const ChooserSelections& shown,
                                         const StationChoice& playing) {
    if (playing.kind == StationChoice::Kind::spoken_text) {
        return shown;
    }
    ChooserSelections selections = blank_everywhere(lists);
    // A stop leaves every chooser on its blank entry.
    if (playing.kind == StationChoice::Kind::stop) {
        return selections;
    }
    // The first chooser, in StationLists order, that already shows the playing choice keeps
    // showing it.
    for (std::size_t chooser = 0; chooser < kStationChooserCount; ++chooser) {
        const ChooserList& list = list_of(lists, chooser);
        if (!shown[chooser] || *shown[chooser] >= list.size()) {
            continue;
        }
        if (const std::optional<StationChoice> stands_for = list.choice(*shown[chooser]);
            stands_for && same_choice(*stands_for, playing)) {
            selections[chooser] = shown[chooser];
            return selections;
        }
    }
    // If the all-stations list has no such entry, every chooser stays blank.
    if (const std::optional<std::size_t> entry = entry_for(lists.all_stations, playing)) {
        selections[0] = entry;
    }
    return selections;
}
