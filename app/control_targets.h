#pragma once

#include "app/app_context.h"
#include "control/control_actions.h"

// The control actions' targets on `ctx`: the device link, the player, speech and the close
// sequence. `ctx` must be started (its targets built) and outlive every request.
ControlTargets real_control_targets(AppContext& ctx);
