/*
 * Builds the program menu afresh from favourites, the recently played list, the sleep timer and
 * the station now playing. It also turns directory choices into kept stations. resolve fills in
 * genre and frequency from a kept entry when the lookup gives none; station_playing and
 * choice_sent use it. playing_ is the only state held under mutex_. noting_plays wraps a playback
 * target so that each play the target took reaches choice_sent-style callbacks, which add it to
 * the history.
 */
#include "control/program_menu.h"

#include <utility>

ProgramMenu::ProgramMenu(ControlActions& actions, const StreamLookup& streams,
                         Favourites& favourites, PlayHistory& history, SleepTimer& sleep_timer)
    : actions_(actions),
      streams_(streams),
      favourites_(favourites),
      history_(history),
      sleep_timer_(sleep_timer) {}

// A choice kept outside the directory comes back with an empty genre, and so does a directory
// station without one. Both are looked up among favourites first, then recently played, and the
// first entry with the same name and address wins.
std::optional<RememberedStation> ProgramMenu::resolve(const StationChoice& choice) const {
    std::optional<RememberedStation> station = remembered_station(streams_, choice);
    if (!station || !station->genre.empty()) {
        return station;
    }
    std::vector<RememberedStation> known = favourites_.stations();
    const std::vector<RememberedStation> recent = history_.recently_played();
    known.insert(known.end(), recent.begin(), recent.end());
    for (const RememberedStation& kept : known) {
        if (kept.same_station(*station)) {
            return kept;
        }
    }
    return station;
}

void ProgramMenu::station_playing(const std::optional<StationChoice>& station) {
    // Resolved before taking the lock, so favourites and history are not read while mutex_ is
    // held.
    std::optional<RememberedStation> playing = station ? resolve(*station) : std::nullopt;
    const std::lock_guard lock(mutex_);
    playing_ = std::move(playing);
}

// Only station choices count. The sleep timer is told even when the station cannot be resolved,
// which clears its "stopped" state.
void ProgramMenu::choice_sent(const StationChoice& choice) {
    if (choice.kind != StationChoice::Kind::station) {
        return;
    }
    if (const std::optional<RememberedStation> station = resolve(choice)) {
        history_.played(*station);
    }
    sleep_timer_.station_chosen();
}

std::optional<RememberedStation> ProgramMenu::playing() const {
    const std::lock_guard lock(mutex_);
    return playing_;
}

MenuEntry ProgramMenu::station_submenu(std::string label,
                                       const std::vector<RememberedStation>& stations) {
    MenuEntry submenu{.kind = MenuEntry::Kind::submenu, .label = std::move(label)};
    for (const RememberedStation& station : stations) {
        submenu.entries.push_back(
            {.label = station.name, .run = [this, choice = choice_for(streams_, station)] {
                 actions_.on_station(choice);
             }});
    }
    // An empty list still gives a submenu, with one greyed placeholder line.
    if (submenu.entries.empty()) {
        submenu.entries.push_back({.label = "(none yet)", .enabled = false});
    }
    return submenu;
}

std::vector<MenuEntry> ProgramMenu::entries(std::function<void()> open_song_history,
                                            std::function<void()> open_settings) {
    std::vector<MenuEntry> menu;
    menu.push_back(station_submenu("Favourites", favourites_.stations()));
    menu.push_back(station_submenu("Recently played", history_.recently_played()));

    // With nothing playing, the favourites entry is greyed. Otherwise it removes or adds a copy of
    // the station as it was when the menu was built.
    const std::optional<RememberedStation> now = playing();
    if (!now) {
        menu.push_back({.label = "Add to favourites", .enabled = false});
    } else if (favourites_.contains(*now)) {
        menu.push_back({.label = "Remove " + now->name + " from favourites",
                        .run = [this, station = *now] { favourites_.remove(station); }});
    } else {
        menu.push_back({.label = "Add " + now->name + " to favourites",
                        .run = [this, station = *now] { favourites_.add(station); }});
    }

    menu.push_back({.label = "Song history...", .run = std::move(open_song_history)});

    MenuEntry sleep{.kind = MenuEntry::Kind::submenu, .label = "Sleep timer"};
    const std::optional<int> in_force = sleep_timer_.minutes();
    // The group is radio-style: Off is checked when no deadline is set. A length is checked only
    // when the set minutes equal it, since comparing an empty optional with an int gives false.
    sleep.entries.push_back({.label = "Off", .radio = true, .checked = !in_force, .run = [this] {
                                 sleep_timer_.set_off();
                             }});
    for (const int minutes : kSleepTimerMinutes) {
        sleep.entries.push_back({.label = std::to_string(minutes) + " minutes",
                                 .radio = true,
                                 .checked = in_force == minutes,
                                 .run = [this, minutes] { sleep_timer_.set(minutes); }});
    }
    menu.push_back(std::move(sleep));

    menu.push_back({.kind = MenuEntry::Kind::separator});
    // The place for the station items of other features: they go here, each group followed by
    // a separator of its own.
    if (station_items_) {
        const StationEditingItems& items = *station_items_;
        // Each pair holds a label and a pointer to the function in station_items_, which is copied
        // into the entry. When editing is not allowed, all three items are greyed.
        for (const auto& [label, run] :
             {std::pair{"Add a station...", &items.add}, std::pair{"Edit stations...", &items.edit},
              std::pair{"Import stations...", &items.import}}) {
            menu.push_back({.label = label, .enabled = items.editable, .run = *run});
        }
        if (!items.editable) {
            menu.push_back({.label = kStationsEditedElsewhere, .enabled = false});
        }
        menu.push_back({.kind = MenuEntry::Kind::separator});
    }
    if (open_settings) {
        menu.push_back({.label = "Settings...", .run = std::move(open_settings)});
    }
    menu.push_back({.label = "Quit", .run = [this] { actions_.on_close(); }});
    return menu;
}

PlaybackTarget noting_plays(PlaybackTarget target,
                            std::function<void(const StationChoice& choice)> sent) {
    // The outcome reporter records the choice through sent for done or unknown outcomes only. It
    // then forwards every outcome to the caller's report when one was given; set_volume and
    // set_aside pass through unchanged.
    auto play = [play = std::move(target.play), sent = std::move(sent)](
                    const StationChoice& choice, const OutcomeReport& report,
                    const StillWanted& still_wanted) {
        // Played once the target took it: not when a later choice superseded it before it went
        // out, nothing could be sent, or the device was not reached.
        play(
            choice,
            [&](RequestOutcome outcome) {
                if (outcome == RequestOutcome::done || outcome == RequestOutcome::unknown) {
                    sent(choice);
                }
                if (report) {
                    report(outcome);
                }
            },
            still_wanted);
    };
    return {.play = std::move(play),
            .set_volume = std::move(target.set_volume),
            .set_aside = std::move(target.set_aside)};
}
