#include "base/alert.h"

// The desktop's dialogs here belong to the window toolkit.
std::unique_ptr<AlertSink> make_system_alert_sink() {
    return nullptr;
}
