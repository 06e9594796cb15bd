#pragma once

#include <functional>

// Starts the window toolkit early, before any window exists, so that start-up can show message
// boxes: installs a log target and an assert handler that write to standard error instead of
// popping up, and leaves standard output alone. Returns false, after one line on standard
// error, when there is no display to open.
bool start_window_toolkit(int& argc, char** argv);

// Runs `task` on the main thread, from the event loop; callable from any thread.
void run_on_main_thread(std::function<void()> task);
