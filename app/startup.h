#pragma once

#include "app/app_context.h"

// Runs the start-up steps into `ctx` (whose `alerts` must be set): defaults, synthesiser and
// voices, banner, file server, program directory, settings files, local address; then builds the
// status report, the device link, the player control, the speech requests and the control
// actions that drive them. The station directory goes on loading on its worker meanwhile. Ends
// the process (status 1) after the "Whoops..." box on a failure; lets no exception escape.
void start_up(AppContext& ctx);

// Takes the station directory, its index and its lists into `ctx` from the worker loading it,
// waiting for it when it is still at work. Ends the process (status 1) after the "Whoops..."
// box when the station directory cannot be had.
void take_station_directory(AppContext& ctx);
