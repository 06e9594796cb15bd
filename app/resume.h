#pragma once

#include "app/app_context.h"

// With config "resume" = 1, plays the station that played at the last close again, as a choice
// in a chooser would: from the directory when it still lists that station, else by its own
// address. Says so in one line. Does nothing without resume or a kept station.
void resume_kept_station(AppContext& ctx);
