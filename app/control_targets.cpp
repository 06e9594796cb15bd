#include "app/close_sequence.h"
#include "app/startup.h"

ControlTargets real_control_targets(AppContext& ctx) {
    return ControlTargets{
        .chumby =
            [&ctx](std::string_view action, std::string_view parameter) {
                ctx.device->control_chumby(action, parameter);
            },
        .winamp =
            [&ctx](std::string_view action, std::string_view parameter) {
                ctx.player->control_winamp(action, parameter);
            },
        .speak = [&ctx](std::string message) { ctx.speech->speak(std::move(message)); },
        .close = [&ctx] { run_close_sequence(ctx.config, ctx.processes, ctx.program_dir); },
    };
}
