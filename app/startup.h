#pragma once

#include "app/app_context.h"
#include "ui/control_actions.h"

// Runs the start-up steps into `ctx` (whose `alerts` must be set): defaults, synthesiser and
// voices, banner, file server, program directory, station directory and lists, settings files,
// local address; then builds the device link, the player control and the speech requests. Ends
// the process (status 1) after the "Whoops..." box when the station directory cannot be had.
// Lets no exception escape: any other failure is reported the same way.
void start_up(AppContext& ctx);

// The control actions' targets on `ctx`: the device link, the player, speech and the close
// sequence. `ctx` must be started and outlive every request.
ControlTargets real_control_targets(AppContext& ctx);

// Plays the spoken file on the target of the current mode: the device fetches it from this PC's
// file server, or the player opens it. Writes one line when the mode names neither.
void play_spoken_file(AppContext& ctx, const std::filesystem::path& spoken_file);
