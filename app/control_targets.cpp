#include "app/control_targets.h"

#include "app/close_sequence.h"
#include "control/kept_state.h"

ControlTargets real_control_targets(AppContext& ctx) {
    // A station counts as played once its request goes to a target; it is also what a start
    // with resume = 1 plays again, until a stop or the random stream replaces it.
    const auto sent = [&ctx](const StationChoice& choice) {
        if (ctx.menu) {
            ctx.menu->choice_sent(choice);
        }
        if (choice.kind != StationChoice::Kind::spoken_text) {
            keep_station(ctx.config, remembered_station(ctx.streams, choice));
            persistent_config_write(ctx.config, ctx.program_dir);
        }
    };
    return ControlTargets{
        .chumby =
            noting_plays({
                             .play =
                                 [&ctx](const StationChoice& choice, const OutcomeReport& report,
                                        const StillWanted& still_wanted) {
                                     ctx.device->play(choice, report, still_wanted);
                                 },
                             .set_volume =
                                 [&ctx](int level, const OutcomeReport& report) {
                                     ctx.device->set_volume(level, report);
                                 },
                             .set_aside = [&ctx] { ctx.device->set_aside(); },
                         },
                         sent),
        .winamp = noting_plays(
            {
                // The player takes a choice at once: nothing to give up on.
                .play = [&ctx](const StationChoice& choice, const OutcomeReport& report,
                               const StillWanted&) { ctx.player->play(choice, report); },
                .set_volume =
                    [&ctx](int level, const OutcomeReport& report) {
                        ctx.player->set_volume(level, report);
                    },
            },
            sent),
        .speak = [&ctx](std::string message) { ctx.speech->speak(std::move(message)); },
        .close = [&ctx] { run_close_sequence(ctx.config, ctx.processes, ctx.program_dir); },
        .save_state = [&ctx] { persistent_config_write(ctx.config, ctx.program_dir); },
    };
}
