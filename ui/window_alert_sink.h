#pragma once

#include "base/alert.h"

// Shows each message as a modal "Whoops..."-style dialog (the given title, an exclamation icon
// and an OK button) on the main thread. Called on the main thread it shows the dialog at once;
// called on a worker it hands the dialog to the event loop and waits until the user has closed
// it. ask() does the same with a Yes/No dialog, No the default. Needs the window toolkit started
// (start_window_toolkit).
class WindowAlertSink : public AlertSink {
  public:
    void show(const std::string& title, const std::string& text) override;
    bool ask(const std::string& title, const std::string& text) override;
};
