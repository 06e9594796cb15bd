#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/control_actions.h"
#include "control/favourites.h"
#include "control/play_history.h"
#include "control/remembered_station.h"
#include "control/sleep_timer.h"
#include "stations/stream_lookup.h"

// One entry of the program menu as the window shows it: an item that runs something, a submenu
// of entries, or a separator.
struct MenuEntry {
    enum class Kind { item, submenu, separator };

    Kind kind = Kind::item;
    std::string label = {};
    // A greyed entry cannot be chosen.
    bool enabled = true;
    // One of a group of which one is in force (the sleep timer's lengths), and whether it is.
    bool radio = false;
    bool checked = false;
    // What choosing the item does; runs on the main thread.
    std::function<void()> run = {};
    // A submenu's entries.
    std::vector<MenuEntry> entries = {};
};

// The menu's items that edit the station directory, and what choosing each does.
struct StationEditingItems {
    // False when the directory is another computer's: the items are then greyed, with a line
    // saying why.
    bool editable = false;
    std::function<void()> add;
    std::function<void()> edit;
    std::function<void()> import;
};

// What the greyed station items say when the directory in use is not this computer's.
inline constexpr const char* kStationsEditedElsewhere =
    "Stations are edited on the directory's own computer";

// What the program menu holds and does, in plain code: favourites, recently played, the song
// history and the sleep timer. The menu is built afresh each time it opens, from the state at
// that moment. A station chosen from it goes the way a chooser's choice goes
// (ControlActions::on_station).
class ProgramMenu {
  public:
    // Every reference must outlive the menu.
    ProgramMenu(ControlActions& actions, const StreamLookup& streams, Favourites& favourites,
                PlayHistory& history, SleepTimer& sleep_timer);

    // The menu's entries now; "Song history..." runs `open_song_history`, "Settings..." (there
    // only when it is given) `open_settings`.
    std::vector<MenuEntry> entries(std::function<void()> open_song_history,
                                   std::function<void()> open_settings = {});

    // A target has started `station` (nothing: no station of the directory plays now). From
    // the status report's playing observer, on any thread.
    void station_playing(const std::optional<StationChoice>& station);
    // A play request for `choice` was sent to a target: a station goes to the front of the
    // recently played. On any thread.
    void choice_sent(const StationChoice& choice);

    // The station playing now, as far as the menu knows.
    std::optional<RememberedStation> playing() const;

    // Shows "Add a station...", "Edit stations..." and "Import stations..." from now on.
    void set_station_editing(StationEditingItems items) { station_items_ = std::move(items); }

    Favourites& favourites() { return favourites_; }
    PlayHistory& history() { return history_; }
    SleepTimer& sleep_timer() { return sleep_timer_; }

  private:
    // `choice` as a kept station, with the genre and frequency a favourite or recently played
    // entry of the same station has when the directory does not list it.
    std::optional<RememberedStation> resolve(const StationChoice& choice) const;
    MenuEntry station_submenu(std::string label, const std::vector<RememberedStation>& stations);

    ControlActions& actions_;
    const StreamLookup& streams_;
    Favourites& favourites_;
    PlayHistory& history_;
    SleepTimer& sleep_timer_;
    mutable std::mutex mutex_;
    std::optional<RememberedStation> playing_;
    std::optional<StationEditingItems> station_items_;
};

// `target` with `sent` called for each play request the target took (its outcome done or
// unknown), before the outcome is passed on.
PlaybackTarget noting_plays(PlaybackTarget target,
                            std::function<void(const StationChoice& choice)> sent);
