/*
 * Builds the callbacks the system media controls call, each reaching the player only through
 * ctx.actions. Play, and Play/Pause when nothing plays, take the first entry of the play history.
 * Next and Previous step cyclically through the favourites, relative to the station the program
 * menu reports playing.
 */
#include "app/media_commands.h"

#include <algorithm>
#include <vector>

namespace {

void play_last(AppContext& ctx) {
    const std::vector<RememberedStation> recent = ctx.history->recently_played();
    // An empty history makes Play do nothing.
    if (!recent.empty()) {
        ctx.actions->on_station(choice_for(ctx.streams, recent.front()));
    }
}

void stop(AppContext& ctx) {
    ctx.actions->on_station(StationChoice::stop());
}

// The favourite `step` places from the one playing (the first, or the last, when none of them
// plays).
void step_favourites(AppContext& ctx, int step) {
    const std::vector<RememberedStation> favourites = ctx.favourites->stations();
    if (favourites.empty()) {
        return;
    }
    const auto count = static_cast<int>(favourites.size());
    const std::optional<RememberedStation> playing = ctx.menu->playing();
    const auto found = playing ? std::find_if(favourites.begin(), favourites.end(),
                                              [&](const RememberedStation& favourite) {
                                                  return favourite.same_station(*playing);
                                              })
                               : favourites.end();
    // Negative remainders are brought into range by adding count: with 3 favourites, the first
    // playing and step -1, ((0 - 1) % 3 + 3) % 3 = 2, the last. When the playing station is not a
    // favourite, or none plays, Next starts at 0 and Previous at count - 1.
    const int next =
        found == favourites.end()
            ? (step > 0 ? 0 : count - 1)
            : ((static_cast<int>(found - favourites.begin()) + step) % count + count) % count;
    ctx.actions->on_station(choice_for(ctx.streams, favourites[static_cast<std::size_t>(next)]));
}

}  // namespace

// The lambdas hold ctx by reference. The volume is clamped first, so 130 becomes 100 and -5
// becomes 0.
MediaCommands media_commands(AppContext& ctx) {
    return {
        .play = [&ctx] { play_last(ctx); },
        .stop = [&ctx] { stop(ctx); },
        .play_pause =
            [&ctx] {
                // The toggle goes by whether the menu reports any station playing at all.
                if (ctx.menu->playing()) {
                    stop(ctx);
                } else {
                    play_last(ctx);
                }
            },
        .next = [&ctx] { step_favourites(ctx, 1); },
        .previous = [&ctx] { step_favourites(ctx, -1); },
        .set_volume = [&ctx](int percent) { ctx.actions->on_volume(std::clamp(percent, 0, 100)); },
    };
}
