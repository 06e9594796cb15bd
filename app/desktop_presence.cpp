/*
 * Connects the program to the desktop: the system media controls drive a MediaTransport over the
 * control actions and the menu, and each change of the status report is passed on to those
 * controls and to title notices. Notices use the desktop's notification service when
 * start_desktop_notifications gives one, else the tray callback run on the main thread. The status
 * observer reads the DesktopPresence through a raw pointer, so the presence must outlive the
 * report's use of that observer.
 */
#include "app/desktop_presence.h"

#include "base/diagnostics.h"
#include "desktop/notifications.h"

MediaState media_state(const StatusView& view) {
    // A station name in the view means something plays; an empty name means stopped.
    return {.playing = !view.playing.empty(),
            .station = view.playing,
            .title = view.now_playing,
            .volume = view.volume};
}

std::unique_ptr<DesktopPresence> start_desktop_presence(
    AppContext& ctx, std::function<void(std::function<void()>)> run_on_main,
    ShowNotification tray_notice) {
    auto presence = std::make_unique<DesktopPresence>();
    // Without a status report or a menu the presence stays empty: no controls, no notices, no
    // observer.
    if (!ctx.status || !ctx.menu) {
        return presence;
    }
    presence->transport = std::make_unique<MediaTransport>(*ctx.actions, *ctx.menu, ctx.streams);
    MediaTransport& transport = *presence->transport;
    presence->media_controls = start_media_controls(
        {.play = [&transport] { transport.play(); },
         .stop = [&transport] { transport.stop(); },
         .play_pause = [&transport] { transport.play_pause(); },
         .next = [&transport] { transport.next(); },
         .previous = [&transport] { transport.previous(); },
         .set_volume = [&transport](int percent) { transport.set_volume(percent); }},
        print_line, run_on_main);

    if (ctx.config.integer("notify_titles") == 1) {
        ShowNotification show = start_desktop_notifications(print_line);
        // When start_desktop_notifications gives an empty function, the tray callback takes over,
        // moved onto the main thread.
        if (!show && tray_notice) {
            show = [run_on_main, tray_notice](const std::string& summary, const std::string& body) {
                run_on_main([tray_notice, summary, body] { tray_notice(summary, body); });
            };
        }
        if (show) {
            presence->title_notices = std::make_unique<TitleNotices>(std::move(show));
        }
    }

    // When the media controls started, the first update shows the state as it is now, before any
    // change arrives.
    if (presence->media_controls) {
        presence->media_controls->update(media_state(ctx.status->view()));
    }
    // The report changes on worker threads; the media controls are told on the main thread,
    // the notices at once (they keep their own time).
    ctx.status->set_desktop_observer(
        [status = ctx.status.get(), presence = presence.get(), run_on_main] {
            const StatusView view = status->view();
            if (presence->title_notices) {
                presence->title_notices->title(view.playing, view.now_playing);
            }
            if (presence->media_controls) {
                // The view is read again on the main thread, so the controls get the state current
                // when they are updated, not when the change happened.
                run_on_main([status, presence] {
                    presence->media_controls->update(media_state(status->view()));
                });
            }
        });
    return presence;
}
