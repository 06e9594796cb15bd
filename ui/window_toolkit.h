#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/alert.h"
#include "settings/settings.h"
#include "stations/station_list.h"
#include "ui/control_actions.h"

// Starts the window toolkit early, before any window exists, so that start-up can show message
// boxes: installs a log target and an assert handler that write to standard error instead of
// popping up, and leaves standard output alone. Returns false, after one line on standard
// error, when there is no display to open.
bool start_window_toolkit(int& argc, char** argv);

// Builds and shows the main window (see MainFrame) and runs the event loop. Never returns: the
// program ends through the close sequence (actions.on_close), also when the loop ends. A window
// that cannot be built (a missing skin, button picture or icon) is reported in one line and a
// message through `alerts`, and ends the process with exit status 1.
[[noreturn]] void run_main_window(const Settings& config, const std::filesystem::path& program_dir,
                                  const StationLists& lists, const std::vector<std::string>& voices,
                                  ControlActions& actions, AlertSink* alerts);
