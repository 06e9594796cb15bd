#pragma once

struct AppContext;

// Starts the window toolkit early, before any window exists, so that start-up can show message
// boxes: installs a log target and an assert handler that write to standard error instead of
// popping up, and leaves standard output alone. Returns false, after one line on standard
// error, when there is no display to open.
bool start_window_toolkit(int& argc, char** argv);

// Builds and shows the main window on `ctx` (which must be fully started and have
// `ctx.alerts` set) and runs the event loop. Never returns: the program ends through the close
// sequence. A window that cannot be built (a missing skin, button picture or icon) is reported
// in one line and a message, and ends the process with exit status 1.
[[noreturn]] void run_main_window(AppContext& ctx);
