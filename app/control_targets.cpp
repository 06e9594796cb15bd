#include "app/control_targets.h"

#include "app/close_sequence.h"

ControlTargets real_control_targets(AppContext& ctx) {
    return ControlTargets{
        .chumby =
            {
                .play =
                    [&ctx](const StationChoice& choice, const OutcomeReport& report,
                           const StillWanted& still_wanted) {
                        ctx.device->play(choice, report, still_wanted);
                    },
                .set_volume =
                    [&ctx](int level, const OutcomeReport& report) {
                        ctx.device->set_volume(level, report);
                    },
            },
        .winamp =
            {
                // The player takes a choice at once: nothing to give up on.
                .play = [&ctx](const StationChoice& choice, const OutcomeReport& report,
                               const StillWanted&) { ctx.player->play(choice, report); },
                .set_volume =
                    [&ctx](int level, const OutcomeReport& report) {
                        ctx.player->set_volume(level, report);
                    },
            },
        .speak = [&ctx](std::string message) { ctx.speech->speak(std::move(message)); },
        .close = [&ctx] { run_close_sequence(ctx.config, ctx.processes, ctx.program_dir); },
    };
}
