#pragma once

#include <functional>
#include <string>

// Shows one desktop notification: a summary line and a body. May be called from any thread, one
// call at a time; it waits for the desktop's answer (a few seconds at most), so call it off the
// main thread.
using ShowNotification = std::function<void(const std::string& summary, const std::string& body)>;

// The system's desktop notifications (Linux: the freedesktop notification service on the
// session bus). Nothing when there are none here, after one line saying why through
// `report_line`.
ShowNotification start_desktop_notifications(std::function<void(const std::string&)> report_line);
