#pragma once

#include <string>
#include <vector>

#include "control/settings_editing.h"

class wxWindow;

// The line the dialog opens with on a first start.
inline constexpr const char* kFirstStartLine =
    "Welcome! Set your Chumby's address (its IP address or host name) and press Test: the first "
    "time, Wavelark asks whether to trust the Chumby's SSH key. Or choose Winamp to play on "
    "this PC.";

// Shows the settings dialog over `parent` and waits until it is closed: the device address with
// "Test", the mode, the voice (one of `voices`), song titles, title notices, the tray icon and
// the station directory. OK saves through `editing` and returns true; a form that cannot be
// saved keeps the dialog open with a message. `first_start` adds kFirstStartLine at its top.
bool show_settings_dialog(wxWindow* parent, SettingsEditing& editing,
                          const std::vector<std::string>& voices, bool first_start);
