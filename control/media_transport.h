#pragma once

#include <optional>
#include <vector>

#include "control/control_actions.h"
#include "control/program_menu.h"
#include "control/remembered_station.h"
#include "stations/stream_lookup.h"

// The level a volume request for `percent` (any number; out of range is clamped) sends: the
// volume chooser's level nearest to it, the higher one of two as near (34 gives 30, 35 gives 40).
int volume_chooser_level(int percent);

// What the desktop's media controls do (the media keys, the system's player controls), in plain
// code. Each station they start goes the way the same choice in a chooser goes
// (ControlActions::on_station), so the light, the title, the recently played and the choosers
// follow it. A radio has nothing to pause: pausing stops. Runs on the main thread.
class MediaTransport {
  public:
    // Every reference must outlive the transport. `menu` knows the station playing now, the
    // favourites and the recently played.
    MediaTransport(ControlActions& actions, ProgramMenu& menu, const StreamLookup& streams);

    // Plays the station played last again (the first favourite when none has played yet);
    // nothing while something plays. With nothing to play, one line says so.
    void play();
    // Stops, as the blank entry does, whatever the program believes plays.
    void stop();
    // Stops while something plays, else plays.
    void play_pause();
    // Plays the favourite after the station playing (or, without favourites, the next of the
    // recently played), going round; the first (next) or the last (previous) one when the station
    // playing is none of them. With no station to step to, one line says so.
    void next();
    void previous();
    // Sets the volume to volume_chooser_level(percent), as that choice in the volume chooser does.
    void set_volume(int percent);

  private:
    // Plays the station `direction` (+1 or -1) places from the one playing in the list stepped
    // through.
    void step(int direction);
    // Whether something plays on a target now (a station or the random stream).
    bool playing() const;
    // The station playing as far as the transport knows: the one it asked for last, until the
    // targets report something else.
    std::optional<RememberedStation> current() const;
    void start(const RememberedStation& station);

    ControlActions& actions_;
    ProgramMenu& menu_;
    const StreamLookup& streams_;
    // The stations stepped through: the favourites, or a copy of the recently played taken when
    // stepping began (each play reorders the live list, which would only swap two stations).
    std::vector<RememberedStation> steps_;
    bool steps_are_recent_ = false;
    // The station the transport asked for last, and what the menu said played at that moment.
    std::optional<RememberedStation> asked_;
    std::optional<RememberedStation> playing_when_asked_;
};
