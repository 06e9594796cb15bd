/*
 * Maps media-control commands onto ControlActions. start records what the menu reported as playing
 * at the moment of each request, and current trusts that request until the menu reports something
 * different, so quick repeated next or previous presses build on each other. step chooses the list
 * to walk, the favourites first, and wraps around it.
 */
#include "control/media_transport.h"

#include <algorithm>
#include <cstdlib>

#include "base/diagnostics.h"

int volume_chooser_level(int percent) {
    int best = 0;
    // -1 marks no entry seen yet; with no entry holding a level, 0 is returned.
    int best_distance = -1;
    for (const VolumeEntry& entry : kVolumeEntries) {
        if (!entry.level) {
            continue;
        }
        // No bounds are applied: a percent of 150 is simply nearest the highest level.
        const int distance = std::abs(*entry.level - percent);
        // The entries run from loud to quiet: on a tie the louder one, met first, stays.
        if (best_distance < 0 || distance < best_distance) {
            best = *entry.level;
            best_distance = distance;
        }
    }
    return best;
}

MediaTransport::MediaTransport(ControlActions& actions, ProgramMenu& menu,
                               const StreamLookup& streams)
    : actions_(actions), menu_(menu), streams_(streams) {}

bool MediaTransport::playing() const {
    const StatusReport* status = actions_.status();
    return status && !status->view().playing.empty();
}

std::optional<RememberedStation> MediaTransport::current() const {
    std::optional<RememberedStation> reported = menu_.playing();
    // A second key press before the first one's station has started steps on from that station,
    // not from the one before it.
    if (asked_ && reported == playing_when_asked_) {
        return asked_;
    }
    return reported;
}

void MediaTransport::start(const RememberedStation& station) {
    // Captured before on_station, so that it holds the state from before this request.
    playing_when_asked_ = menu_.playing();
    asked_ = station;
    actions_.on_station(choice_for(streams_, station));
}

void MediaTransport::play() {
    if (playing()) {
        return;
    }
    const std::vector<RememberedStation> recent = menu_.history().recently_played();
    if (!recent.empty()) {
        start(recent.front());
        return;
    }
    const std::vector<RememberedStation> favourites = menu_.favourites().stations();
    if (!favourites.empty()) {
        start(favourites.front());
        return;
    }
    print_line("Nothing to play yet: choose a station first");
}

void MediaTransport::stop() {
    asked_.reset();
    actions_.on_station(StationChoice::stop());
}

void MediaTransport::play_pause() {
    if (playing()) {
        stop();
    } else {
        play();
    }
}

void MediaTransport::next() {
    step(+1);
}

void MediaTransport::previous() {
    step(-1);
}

void MediaTransport::step(int direction) {
    const std::optional<RememberedStation> now = current();
    const std::vector<RememberedStation> favourites = menu_.favourites().stations();
    // Computed against the old steps_, before they may be replaced below.
    const bool kept_steps_hold_now =
        now && std::any_of(steps_.begin(), steps_.end(), [&](const RememberedStation& station) {
            return station.same_station(*now);
        });
    if (!favourites.empty()) {
        steps_ = favourites;
        steps_are_recent_ = false;
    } else if (!steps_are_recent_ || !kept_steps_hold_now) {
        steps_ = menu_.history().recently_played();
        steps_are_recent_ = true;
    }
    if (steps_.empty()) {
        print_line("No favourites or recently played stations to step through");
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(steps_.size());
    const auto found = now ? std::find_if(steps_.begin(), steps_.end(),
                                          [&](const RememberedStation& station) {
                                              return station.same_station(*now);
                                          })
                           : steps_.end();
    // When the current station is not in the list, next starts at the first entry and previous at
    // the last.
    std::ptrdiff_t place = direction > 0 ? 0 : count - 1;
    if (found != steps_.end()) {
        // Adding count keeps the index non-negative: at 0 with direction -1 and 4 entries, (0 - 1
        // + 4) % 4 = 3.
        place = ((found - steps_.begin()) + direction + count) % count;
    }
    start(steps_[static_cast<std::size_t>(place)]);
}

void MediaTransport::set_volume(int percent) {
    actions_.on_volume(volume_chooser_level(percent));
}
