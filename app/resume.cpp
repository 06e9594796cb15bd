/*
 * Replays the station kept from the last close through the same control action a chooser uses,
 * only when resume is enabled and a station was kept.
 */
#include "app/resume.h"

#include "base/diagnostics.h"
#include "control/kept_state.h"

void resume_kept_station(AppContext& ctx) {
    if (!resume_enabled(ctx.config)) {
        return;
    }
    const std::optional<RememberedStation> station = kept_station(ctx.config);
    if (!station) {
        return;
    }
    print_line("Playing " + station->name + " again, as at the last close (resume = 1)");
    ctx.actions->on_station(choice_for(ctx.streams, *station));
}
