#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/alert.h"
#include "base/single_instance.h"
#include "control/chooser_list.h"
#include "control/control_actions.h"
#include "control/program_menu.h"
#include "control/settings_editing.h"
#include "settings/settings.h"
#include "ui/station_editing.h"

// Fills the station lists a window was built with, in place, once the directory is in; returns
// what the window's station items edit (nothing: the menu has none). It may end the process
// (a directory that cannot be had), before the window ever shows.
using StationFilling = std::function<StationEditing*()>;

// Builds the main window (see MainFrame), then calls `fill_stations`, so that the directory's
// download and the window's construction run side by side; shows the window with its stations
// and runs the event loop. Never returns: the program ends through the close sequence
// (actions.on_close), also when the loop ends. A window that cannot be built (a missing skin,
// button picture or icon) is reported in one line and a message through `alerts`, and ends the
// process with exit status 1. Start the toolkit first (ui/window_toolkit.h). `menu`, when given,
// is the program menu; `settings` what its "Settings..." edits (see MainFrame). `instance`, when
// given, is this program's claim on its directory: a later start's request brings the window to
// the front.
[[noreturn]] void run_main_window(const Settings& config, const std::filesystem::path& program_dir,
                                  const StationLists& lists, const std::vector<std::string>& voices,
                                  ControlActions& actions, AlertSink* alerts,
                                  const StationFilling& fill_stations, ProgramMenu* menu = nullptr,
                                  SettingsEditing* settings = nullptr,
                                  SingleInstance* instance = nullptr);

// Shows a notice beside the window's tray icon (Windows' balloon); nothing while there is no
// window or no icon. On the main thread.
void show_tray_notice(const std::string& summary, const std::string& body);
