#pragma once

#include "app/app_context.h"

// Runs the start-up steps into `ctx` (whose `alerts` must be set): defaults, synthesiser and
// voices, banner, file server, program directory, station directory and lists, settings files,
// local address; then builds the status report, the device link, the player control, the speech
// requests and the control actions that drive them. Ends the process (status 1) after the
// "Whoops..." box when the station directory cannot be had. Lets no exception escape: any other
// failure is reported the same way.
void start_up(AppContext& ctx);
