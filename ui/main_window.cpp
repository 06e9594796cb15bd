#include <cstdio>
#include <cstdlib>
#include <exception>

#include <wx/app.h>

#include "app/app_context.h"
#include "app/close_sequence.h"
#include "app/diagnostics.h"
#include "ui/control_actions.h"
#include "ui/main_frame.h"
#include "ui/window_toolkit.h"

void run_main_window(AppContext& ctx) {
    static ControlActions actions(ctx, real_control_targets(ctx));
    try {
        new MainFrame(ctx, actions);
    } catch (const std::exception& error) {
        const std::string text = std::string("Cannot show the window: ") + error.what();
        print_line(text);
        ctx.alerts->show("Whoops...", text);
        std::fflush(stdout);
        std::_Exit(1);
    }
    wxTheApp->OnRun();
    // The loop only ends when every window is gone; end as a close does.
    run_close_sequence(ctx.config, ctx.processes, ctx.program_dir);
}
