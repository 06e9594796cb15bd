#pragma once

#include "app/app_context.h"
#include "desktop/media_controls.h"

// What the system's media controls do in this program: each plays through the control actions,
// as a choice in a chooser or the program menu does. Play plays the last station played again,
// Stop (and Pause: a radio has nothing to pause) stops it, Play/Pause toggles between the two,
// and Next and Previous step through the favourites. `ctx` must outlive the commands.
MediaCommands media_commands(AppContext& ctx);
