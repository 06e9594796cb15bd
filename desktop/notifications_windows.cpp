#include "desktop/notifications.h"

// On Windows the notices are the tray icon's balloons, which the tray icon shows itself.
ShowNotification start_desktop_notifications(std::function<void(const std::string&)>) {
    return {};
}
