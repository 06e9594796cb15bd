#include <memory>

#include "app/media_commands.h"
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
    // The keyboard's media keys and the desktop's media controls, for as long as the loop runs.
    const std::unique_ptr<MediaControls> media_controls =
        start_media_controls(media_commands(ctx), print_line, run_on_main_thread);
    run_main_window(ctx.config, ctx.program_dir, ctx.station_lists, ctx.voices, *ctx.actions,
                    ctx.alerts, ctx.menu.get());
}
