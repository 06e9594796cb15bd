/*
 * Builds the ControlTargets the program uses. Each entry forwards its arguments, together with the
 * AppContext, to the device, player, speech or close function. The context is captured by
 * reference, so it must outlive the returned targets.
 */
#include "app/app_context.h"
#include "app/close_sequence.h"
#include "speech/speech_request.h"
#include "targets/device_control.h"
#include "targets/player_control.h"
#include "ui/control_actions.h"

ControlTargets real_control_targets(AppContext& ctx) {
    return ControlTargets{
        .chumby = [&ctx](std::string_view action,
                         std::string_view parameter) { control_chumby(ctx, action, parameter); },
        .winamp = [&ctx](std::string_view action,
                         std::string_view parameter) { control_winamp(ctx, action, parameter); },
        .speak = [&ctx](std::string message) { speak(ctx, std::move(message)); },
        .close = [&ctx] { run_close_sequence(ctx.config, ctx.processes, ctx.program_dir); },
    };
}
