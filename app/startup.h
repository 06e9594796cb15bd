#pragma once

#include "app/app_context.h"

// Runs start-up steps 1 to 9 into `ctx`: defaults, synthesiser and voices, banner, file server,
// program directory, station directory and lists, settings files, local address. Ends the
// process (status 1) when the station directory cannot be had.
void start_up(AppContext& ctx);
