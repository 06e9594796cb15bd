#include "ui/main_window.h"

#include <exception>

#include <wx/app.h>

#include "base/diagnostics.h"
#include "ui/main_frame.h"

namespace {

// The one main window, for the notices; it lives until the program ends.
MainFrame* the_frame = nullptr;

}  // namespace

void show_tray_notice(const std::string& summary, const std::string& body) {
    if (the_frame && the_frame->tray_icon()) {
        the_frame->tray_icon()->show_notice(summary, body);
    }
}

void run_main_window(const Settings& config, const std::filesystem::path& program_dir,
                     const StationLists& lists, const std::vector<std::string>& voices,
                     ControlActions& actions, AlertSink* alerts,
                     const StationFilling& fill_stations, ProgramMenu* menu,
                     SettingsEditing* settings, SingleInstance* instance) {
    MainFrame* frame = nullptr;
    try {
        frame = new MainFrame(config, program_dir, lists, voices, actions, menu, settings);
        the_frame = frame;
    } catch (const std::exception& error) {
        const std::string text = std::string("Cannot show the window: ") + error.what();
        print_line(text);
        end_program_with_alert(alerts, "Whoops...", text);
    }
    StationEditing* editing = nullptr;
    frame->ReplaceStationLists([&] { editing = fill_stations(); });
    frame->SetStationEditing(editing);
    if (instance) {
        // Requests come on the claim's own thread; the window changes on the main thread.
        instance->on_show_request([frame] { frame->CallAfter(&MainFrame::BringToFront); });
    }
    frame->Show();
    wxTheApp->OnRun();
    // The loop only ends when every window is gone; end as a close does.
    actions.on_close();
    end_program();
}
