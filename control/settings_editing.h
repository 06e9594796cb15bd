#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/alert.h"
#include "settings/settings_form.h"

// What the settings dialog works with, wired by the program to its running parts.
struct SettingsEditing {
    // The form as the program holds it now.
    std::function<SettingsForm()> current;
    // Runs one command that changes nothing on the device at `address` and says what became of
    // it, in words. Called on a worker thread; may ask about the device's key through the
    // program's messages. Returns when the command has ended.
    std::function<std::string(const std::string& address)> test_device;
    // Saves `after` (see save_settings_form) and puts what it can in force at once; returns the
    // line saying what waits for the next start (see changes_line). Runs on the main thread.
    // Throws std::runtime_error when it cannot be saved.
    std::function<std::string(const SettingsForm& before, const SettingsForm& after)> save;
    // What the check of configuration.ini found at start-up, one line each.
    std::vector<std::string> findings;
    // Where the box with the findings goes (see findings_message).
    AlertSink* alerts = nullptr;
    // The device address is still the sample's: the dialog opens by itself once the window is up.
    bool first_start = false;
};
