#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/program_menu.h"

// What the tray icon does when it is used; every function runs on the main thread.
struct TrayIconActions {
    // A click on the icon: show the window, or raise it.
    std::function<void()> show_window;
    // The menu the icon opens (a right click), built afresh each time it opens.
    std::function<std::vector<MenuEntry>()> menu_entries;
};

// The program's icon in the desktop's notification area (the "tray"), with a tooltip, the
// program menu and a notice balloon. Made, used and destroyed on the main thread; destroying it
// takes the icon away.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    // The icon's tooltip, e.g. the status light's; long texts are cut where the system's limit
    // is (127 characters on Windows).
    virtual void set_tooltip(const std::string& text) = 0;
    // Shows a short notice beside the icon (Windows' balloon). Nothing where the system shows
    // notices some other way (Linux: the notification service on the session bus).
    virtual void show_notice(const std::string& summary, const std::string& body) = 0;
};

// Puts the icon of `icon_file` (an .ico) in the notification area with `tooltip`. Nothing, after
// one line on standard output saying why, when the desktop has no notification area or does
// not take the icon.
std::unique_ptr<TrayIcon> create_tray_icon(const std::filesystem::path& icon_file,
                                           const std::string& tooltip, TrayIconActions actions);
