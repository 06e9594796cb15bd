#pragma once

#include <functional>
#include <memory>

#include "app/app_context.h"
#include "control/media_transport.h"
#include "desktop/media_controls.h"
#include "desktop/notifications.h"
#include "desktop/title_notices.h"

// The program on the desktop: the system's media controls (they play, stop and step through
// stations as the choosers do, and follow what the status report says plays) and, with
// notify_titles = 1 in configuration.ini, a notice for each new song title.
struct DesktopPresence {
    std::unique_ptr<MediaTransport> transport;
    std::unique_ptr<MediaControls> media_controls;
    std::unique_ptr<TitleNotices> title_notices;
};

// Starts both for the program in `ctx` (after start_up) and follows ctx.status from then on.
// `run_on_main` runs a task on the main thread (the window toolkit's loop). What the desktop
// lacks (no session bus, no notification service) is said in one line each; the rest works.
// Where the system has no notification service of its own (Windows), the notices go to
// `tray_notice`, on the main thread: the tray icon's balloon.
std::unique_ptr<DesktopPresence> start_desktop_presence(
    AppContext& ctx, std::function<void(std::function<void()>)> run_on_main,
    ShowNotification tray_notice = {});

// The state the desktop is told of for `view`.
MediaState media_state(const StatusView& view);
