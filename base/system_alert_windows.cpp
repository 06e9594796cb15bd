#include <windows.h>

#include "base/alert.h"
#include "base/windows_text.h"

namespace {

// MessageBoxW runs a message loop of its own, so it works on a worker thread as well as before
// any window exists, and returns only when the box is closed.
class MessageBoxAlertSink : public AlertSink {
  public:
    void show(const std::string& title, const std::string& text) override {
        // Top-most, or an on-top main window could hide the one box the user must answer.
        // Task-modal: shown on the main thread it disables the main window until answered;
        // a worker thread has no windows to disable.
        ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                      MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL);
    }

    bool ask(const std::string& title, const std::string& text) override {
        // The second button, No, is the default: Return or a stray key press trusts nothing.
        return ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                             MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION | MB_TOPMOST |
                                 MB_SETFOREGROUND | MB_TASKMODAL) == IDYES;
    }
};

}  // namespace

std::unique_ptr<AlertSink> make_system_alert_sink() {
    return std::make_unique<MessageBoxAlertSink>();
}
