#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "ui/window_alert_sink.h"
#include "ui/window_toolkit.h"

int main(int argc, char** argv) {
    AppContext ctx;
    // The toolkit comes up first so that a failed directory download can show its box before
    // any window exists. Without a display the messages go to standard error instead, and the
    // program ends when the window is due.
    const bool has_display = start_window_toolkit(argc, argv);
    WindowAlertSink window_alerts;
    ConsoleAlertSink console_alerts;
    ctx.alerts = has_display ? static_cast<AlertSink*>(&window_alerts) : &console_alerts;

    start_up(ctx);

    if (!has_display) {
        std::fflush(stdout);
        std::_Exit(1);
    }
    run_main_window(ctx);
}
