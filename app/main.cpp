#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "app/desktop_presence.h"
#include "app/resume.h"
#include "app/single_start.h"
#include "app/startup.h"
#include "app/station_reload.h"
#include "base/alert.h"
#include "base/diagnostics.h"
#include "base/output_channel.h"
#include "base/program_directory.h"
#include "desktop/desktop_session.h"
#include "ui/main_window.h"
#include "ui/window_alert_sink.h"
#include "ui/window_toolkit.h"

namespace {

// The program menu edits the directory file of the bundled service: the one on this PC, whose
// stations.xml is the program directory's.
StationEditing station_editing(AppContext& ctx) {
    return {
        .editable = ctx.directory_server.loopback,
        .files = {ctx.program_dir / "stations.xml", ctx.program_dir / "xml-model.xml"},
        .streams = &ctx.streams,
        .download = [&ctx]() -> std::optional<std::vector<StationRecord>> {
            try {
                return download_changed_stations(ctx.directory_server, ctx.program_dir);
            } catch (const std::exception& error) {
                print_line(std::string("Could not download the stations again: ") + error.what());
                return std::nullopt;
            }
        },
        .install =
            [&ctx](std::vector<StationRecord> stations) {
                install_stations(ctx, std::move(stations));
            },
    };
}

}  // namespace

int main(int argc, char** argv) {
    // First: on Windows the program has no console of its own, and its lines need a place.
    route_output(program_directory());
    // Before anything else starts: these end the process at once when it is not to run.
    answer_arguments_or_continue({argv + 1, argv + argc});
    const std::unique_ptr<SingleInstance> instance = become_the_only_instance(program_directory());
    // Before the toolkit, which would otherwise start a session bus where there is none.
    prepare_desktop_session();
    AppContext ctx;
    // The station directory is fetched and read on a worker from here on, beside the toolkit's
    // and the synthesiser's start.
    ctx.directory_loader = std::make_unique<DirectoryLoader>(program_directory(), ctx.processes);
    // Messages go to the system's message box where there is one (Windows), else to the
    // toolkit's dialog: the toolkit comes up first, so that a failed directory download can show
    // its box before any window exists. Without a display the messages go to standard error,
    // and the program ends when the window is due.
    const bool has_display = start_window_toolkit(argc, argv);
    WindowAlertSink window_alerts;
    ConsoleAlertSink console_alerts;
    const std::unique_ptr<AlertSink> system_alerts = make_system_alert_sink();
    ctx.alerts = system_alerts ? system_alerts.get()
                 : has_display ? static_cast<AlertSink*>(&window_alerts)
                               : &console_alerts;

    start_up(ctx);

    if (!has_display) {
        // A directory that cannot be had still ends in its message.
        take_station_directory(ctx);
        end_program();
    }
    std::unique_ptr<DesktopPresence> desktop;
    std::optional<StationEditing> editing;
    // The window is built while the directory's worker may still be at work: the stations
    // come into its choosers before it shows.
    run_main_window(
        ctx.config, ctx.program_dir, ctx.station_lists, ctx.voices, *ctx.actions, ctx.alerts,
        [&]() -> StationEditing* {
            take_station_directory(ctx);
            resume_kept_station(ctx);
            // The media controls and title notices, for the rest of the run.
            desktop = start_desktop_presence(ctx, run_on_main_thread, show_tray_notice);
            editing = station_editing(ctx);
            return &*editing;
        },
        ctx.menu.get(), &ctx.settings_editing, instance.get());
}
