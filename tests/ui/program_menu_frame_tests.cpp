// The program menu and the song history window on the real window under the test display, with
// recording targets and a sleep timer on a clock the test moves.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listctrl.h>

#include "control/program_menu.h"
#include "settings/state_file.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_display.h"
#include "tests/support/wait_for.h"
#include "tests/ui/window_test_environment.h"
#include "ui/main_frame.h"

namespace {

using namespace std::chrono_literals;

int open_menus() {
    return open_popup_menus(test_display());
}

// Waits (on any thread) up to 10 s until `count` menus are open.
bool menus_become(int count) {
    return wait_for([count] { return open_menus() == count; });
}

class ProgramMenuFrameTest : public ::testing::Test {
  protected:
    ProgramMenuFrameTest() {
        set_default_settings(config);
        config.set("ontop", "0");
        config.set("hanging_guy", "1");
        config.set("mode", "Chumby");
        status.set_playing_observer([this](const std::optional<StationChoice>& station,
                                           const std::string&) { menu.station_playing(station); });
    }

    ~ProgramMenuFrameTest() override {
        if (frame) {
            frame->Destroy();
            pump_for(50ms);
        }
    }

    void show() {
        frame = new MainFrame(config, WAVELARK_PROGRAM_DIR, lists, {"en"}, actions, &menu);
        frame->Show();
        ASSERT_TRUE(pump_until([&] { return frame->IsShownOnScreen() && frame->has_shape(); }));
        pump_for(100ms);
    }

    // One step in a menu: what to do, and how many menus are open after it (-1: any number, for
    // steps that rest on an item with a submenu, which the toolkit opens after a moment).
    using Step = std::pair<std::function<void()>, int>;
    static std::function<void()> keys(std::string command) {
        return [command] { xdotool(command); };
    }

    // Runs `steps` on a thread of its own while this thread handles the window's events: an
    // open menu holds this thread in the toolkit's loop until it closes. Returns when every
    // menu has closed.
    void drive_menu(const std::vector<Step>& steps) {
        std::atomic<bool> done{false};
        std::atomic<int> failed_step{-1};
        std::thread driver([&] {
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const auto& [action, menus] = steps[i];
                action();
                if (menus >= 0 && !menus_become(menus)) {
                    failed_step = static_cast<int>(i);
                    xdotool("key Escape Escape Escape");
                    break;
                }
            }
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            pump_for(20ms);
        }
        driver.join();
        EXPECT_EQ(failed_step, -1) << "the menus open were not as expected after that step";
        pump_for(100ms);
    }

    // Takes a screenshot of `width` x `height` from the window's corner into the folder
    // WAVELARK_SCREENSHOTS names, when it names one.
    void screenshot(const std::string& name, int width, int height) {
        if (const char* folder = std::getenv("WAVELARK_SCREENSHOTS")) {
            const wxPoint corner = frame->GetScreenPosition();
            run_on_display(test_display(),
                           "import -window root -crop " + std::to_string(width) + "x" +
                               std::to_string(height) + "+" + std::to_string(corner.x) + "+" +
                               std::to_string(corner.y) + " " + folder + "/" + name + ".png");
        }
    }

    std::string screen(wxPoint client) {
        const wxPoint p = frame->ClientToScreen(client);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }

    std::string light_tooltip() {
        return wxWindow::FindWindowByName("status_light", frame)->GetToolTipText().utf8_string();
    }

    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex);
        return requests_;
    }

    PlaybackTarget recording(std::string name) {
        return noting_plays(
            {.play =
                 [this, name](const StationChoice& choice, const OutcomeReport& report,
                              const StillWanted&) {
                     // Told first, so that a request seen here is counted.
                     report(RequestOutcome::done);
                     {
                         const std::lock_guard lock(mutex);
                         requests_.push_back(name + " " +
                                             (choice.kind == StationChoice::Kind::stop
                                                  ? std::string("STOP")
                                                  : choice.key));
                     }
                 },
             .set_volume = [](int, const OutcomeReport&) {}},
            [this](const StationChoice& choice) { menu.choice_sent(choice); });
    }

    Settings config;
    std::vector<StationRecord> records{{{"station_name", "KEXP"},
                                        {"genre", "internet"},
                                        {"frequency", "90.3 FM"},
                                        {"stream_url", "http://127.0.0.1:9/kexp"}},
                                       {{"station_name", "WXYC"},
                                        {"genre", "college"},
                                        {"frequency", "89.3 FM"},
                                        {"stream_url", "http://127.0.0.1:9/wxyc"}}};
    StationLists lists = build_station_lists(records);
    StreamLookup streams{records, *parse_directory_server("http://127.0.0.1:8731")};
    StatusReport status{"192.168.2.65", [this](const StationChoice& choice) {
                            return streams.station_name(choice);
                        }};
    std::mutex mutex;
    std::vector<std::string> requests_;
    ControlActions actions{config,
                           {.chumby = recording("chumby"),
                            .winamp = recording("winamp"),
                            .speak = [](std::string) {},
                            .close = [] {}},
                           &status};
    TemporaryDirectory directory;
    Favourites favourites;
    PlayHistory history{directory.path() / "history.ini"};
    std::mutex clock_mutex;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    SleepTimer sleep_timer{[this] { actions.on_station(StationChoice::stop()); },
                           [this] { return sleep_target_name(current_mode(config)); },
                           [this] {
                               const std::lock_guard lock(clock_mutex);
                               return now;
                           }};
    ProgramMenu menu{actions, streams, favourites, history, sleep_timer};
    MainFrame* frame = nullptr;
};

TEST_F(ProgramMenuFrameTest, TheSleepTimerSetFromTheKeyboardStopsTheDeviceAtItsTime) {
    show();
    // The keys go to the message field: the menu opens from there.
    wxWindow* message = wxWindow::FindWindowByName("message", frame);
    xdotool("mousemove " + screen({280, 220}) + " click 1");
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == message; }));
    ::testing::internal::CaptureStdout();
    // Favourites, Recently played, (the greyed add is passed over) Song history, Sleep timer.
    drive_menu({{keys("key shift+F10"), 1},
                {keys("key Down Down Down Down"), -1},
                {keys("key Right"), 2},
                {keys("key Down Return"), 0}});
    const std::string at = clock_time(now + 15min);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "The sleep timer stops the Chumby at " + at + "\n");
    EXPECT_TRUE(pump_until([&] {
        return light_tooltip() == "Nothing asked yet\nSleep timer: stops at " + at;
    })) << light_tooltip();

    {
        const std::lock_guard lock(clock_mutex);
        now += 15min;
    }
    // The window looks at the timer every second.
    EXPECT_TRUE(pump_until([&] { return requests() == std::vector<std::string>{"chumby STOP"}; }))
        << requests().size();
    EXPECT_TRUE(pump_until([&] {
        return light_tooltip() == "Stopped the Chumby at 192.168.2.65\nStopped by the sleep timer";
    })) << light_tooltip();
}

TEST_F(ProgramMenuFrameTest, TheSongHistoryWindowFollowsNewTitlesAndCopiesALine) {
    const auto heard_at = std::chrono::system_clock::time_point(1'800'000'000s);
    favourites.add({"KEXP", "internet", "90.3 FM", "http://127.0.0.1:9/kexp"});
    favourites.add({"Radio Gone", "community", "101.1", "http://127.0.0.1:9/gone"});
    favourites.add({"WXYC", "college", "89.3 FM", "http://127.0.0.1:9/wxyc"});
    // The player takes its requests in order: KEXP plays last. The second choice waits for the
    // first to go out, or it would be sent in its place.
    config.set("mode", "Winamp");
    show();
    actions.on_station(StationChoice::station("WXYC", 1));
    ASSERT_TRUE(pump_until([&] { return requests().size() == 1; }));
    actions.on_station(StationChoice::station("KEXP", 0));
    ASSERT_TRUE(pump_until([&] { return requests().size() == 2; }));
    history.heard("KEXP", "The Beths - Future Me Hates Me", heard_at);
    history.heard("KEXP", "Khruangbin - Time (You and I)", heard_at + 4min);

    // A right click on the body opens the menu; its favourites, for the picture.
    drive_menu({{keys("mousemove " + screen({150, 262}) + " click 3"), 1},
                {keys("key Down Right"), 2},
                {[&] { screenshot("menu", 640, 480); }, 2},
                {keys("key Escape Escape"), 0}});

    // Song history... (Favourites, Recently played, Remove KEXP from favourites, Song history).
    drive_menu({{keys("mousemove " + screen({150, 262}) + " click 3"), 1},
                {keys("key Down Down Down Down Return"), 0}});
    auto* window = wxWindow::FindWindowByName("song_history");
    ASSERT_NE(window, nullptr);
    auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("songs", window));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(pump_until([&] { return list->GetItemCount() == 2; }));
    EXPECT_EQ(list->GetItemText(0, 2).utf8_string(), "Khruangbin - Time (You and I)");

    // A title heard on the title worker shows at the top.
    std::thread([&] {
        history.heard("KEXP", "Alvvays - Archie, Marry Me", heard_at + 8min);
    }).join();
    ASSERT_TRUE(pump_until([&] { return list->GetItemCount() == 3; }));
    EXPECT_EQ(list->GetItemText(0, 2).utf8_string(), "Alvvays - Archie, Marry Me");
    EXPECT_EQ(list->GetItemText(0, 1).utf8_string(), "KEXP");

    // The second line, selected with a click, goes to the clipboard with Ctrl+C.
    pump_for(300ms);
    wxRect row;
    ASSERT_TRUE(list->GetItemRect(1, row));
    const wxPoint on_row = list->ClientToScreen(row.GetPosition() + wxPoint(20, row.height / 2));
    xdotool("mousemove " + std::to_string(on_row.x) + " " + std::to_string(on_row.y) + " click 1");
    ASSERT_TRUE(pump_until(
        [&] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == 1; }));
    xdotool("key ctrl+c");
    std::string copied;
    pump_until([&] {
        if (wxTheClipboard->Open()) {
            wxTextDataObject text;
            if (wxTheClipboard->GetData(text)) {
                copied = text.GetText().utf8_string();
            }
            wxTheClipboard->Close();
        }
        return !copied.empty();
    });
    EXPECT_EQ(copied, song_line({heard_at + 4min, "KEXP", "Khruangbin - Time (You and I)"}) + "\n");
    if (const char* folder = std::getenv("WAVELARK_SCREENSHOTS")) {
        const wxRect area = window->GetScreenRect();
        run_on_display(test_display(), "import -window root -crop " + std::to_string(area.width) +
                                           "x" + std::to_string(area.height) + "+" +
                                           std::to_string(area.x) + "+" + std::to_string(area.y) +
                                           " " + folder + "/song-history.png");
    }
    window->Destroy();
}

}  // namespace
