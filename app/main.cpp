#include <memory>

#include "app/startup.h"
#include "base/alert.h"
#include "base/diagnostics.h"
#include "base/output_channel.h"
#include "base/program_directory.h"
#include "ui/main_window.h"
#include "ui/window_alert_sink.h"
#include "ui/window_toolkit.h"

int main(int argc, char** argv) {
    // First: on Windows the program has no console of its own, and its lines need a place.
    route_output(program_directory());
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
        end_program();
    }
    run_main_window(ctx.config, ctx.program_dir, ctx.station_lists, ctx.voices, *ctx.actions,
                    ctx.alerts, ctx.menu.get());
}
