/*
 * Tests the program's main window on a virtual X display. It drives the window with real pointer
 * and key events through xdotool, and reads back what the X server holds through xprop,
 * ImageMagick's import and top-window lookups. The fixture builds a configuration from the
 * defaults plus two stations. Its ControlActions has device, media-player, speak and close targets
 * that only append strings to a mutex-guarded list, because those targets are called on the
 * actions' worker thread. show() creates the MainFrame and pumps events until the window is mapped
 * and shaped. Tests that build the window more than once destroy it and null `frame` before the
 * next show(); the fixture destructor destroys whatever is left. Tests that hand in their own
 * ControlActions destroy the window while that object still exists.
 */
#include "ui/main_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>

#include "control/chooser_list.h"
#include "control/control_actions.h"
#include "control/status_report.h"
#include "settings/settings.h"
#include "tests/support/virtual_display.h"
#include "tests/ui/window_test_environment.h"
#include "ui/control_layout.h"
#include "ui/station_chooser.h"
#include "ui/window_toolkit.h"

namespace {

// The X window of the program's one shown top-level window.
unsigned long x_window_of(wxWindow* window) {
    // The expectation flags an unmapped window, but the id comes from xdotool's search for a
    // visible window whose name matches the title exactly. A window whose title a status report
    // has already lengthened would not match.
    EXPECT_TRUE(window->IsShownOnScreen());
    return std::stoul(xdotool("search --onlyvisible --name '^Wavelark$'"));
}

// With a shaped window, a point outside the shape falls through to whatever lies below it. That
// lets the shape test tell points inside the window from points outside it by comparing ids.
unsigned long window_at(wxPoint p) {
    return top_window_at(test_display(), p.x, p.y);
}

// What the window is built from.
struct WindowInputs {
    Settings config;
    std::filesystem::path program_dir;
    // Station lists are built by build_station_lists from the rows given in the fixture
    // constructor; the chooser counts checked later follow from those two rows.
    StationLists station_lists;
    std::vector<std::string> voices;
};

class MainFrameTest : public ::testing::Test {
  protected:
    // Both flags are turned off here, so the default window is plain and not kept on top. Tests
    // that want otherwise set them before calling show().
    MainFrameTest() {
        set_default_settings(ctx.config);
        ctx.program_dir = WAVELARK_PROGRAM_DIR;
        ctx.config.set("ontop", "0");
        ctx.config.set("hanging_guy", "0");
        // One college station and one internet station. KXLU is the entry the keyboard tests reach
        // in the college chooser.
        ctx.station_lists = build_station_lists({
            {{"station_name", "KXLU"},
             {"genre", "college"},
             {"frequency", "88.9"},
             {"stream_url", "http://example.invalid/kxlu"}},
            {{"station_name", "Soma Groove"},
             {"genre", "internet"},
             {"frequency", "-"},
             {"stream_url", "http://example.invalid/groove"}},
        });
        // Three voices, so voice_number 2 selects "fr" (counting from zero), and 7 lies outside
        // the list.
        ctx.voices = {"en", "de", "fr"};
    }

    // Destroy only schedules deletion; pumping lets the toolkit delete the window while `actions`,
    // which the window uses, still exists.
    ~MainFrameTest() override {
        if (frame) {
            frame->Destroy();
            pump_for(std::chrono::milliseconds(50));
        }
    }

    // Builds the window (on `with` when given) and waits until it is on screen with its shape.
    MainFrame& show(ControlActions* with = nullptr) {
        // The window uses the ControlActions it is given for as long as it lives, so a
        // caller-supplied one must outlive the window.
        frame = new MainFrame(ctx.config, ctx.program_dir, ctx.station_lists, ctx.voices,
                              with ? *with : actions);
        frame->Show();
        // Both conditions are needed: the tests read the shape and screen positions, and a mapped
        // window may not be shaped yet. The further 100 ms of events lets pending configure and
        // paint work run before the tests look.
        EXPECT_TRUE(pump_until([&] { return frame->IsShownOnScreen() && frame->has_shape(); }));
        pump_for(std::chrono::milliseconds(100));
        return *frame;
    }

    template <typename Control>
    Control& control(std::string_view name) {
        // Controls are found by the window names the frame gives them (those in kControlPlaces and
        // the tests), searching only under this frame.
        auto* found = wxWindow::FindWindowByName(wxString(name.data(), name.size()), frame);
        EXPECT_NE(found, nullptr) << name;
        return *dynamic_cast<Control*>(found);
    }

    // Clicks at client point `p` of the window.
    void click(wxPoint p) {
        // xdotool works in screen coordinates, so the client point is converted first. The 200 ms
        // pump afterwards lets the press and release be dispatched and handled before the caller
        // checks anything.
        const wxPoint screen = frame->ClientToScreen(p);
        xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
                " click 1");
        pump_for(std::chrono::milliseconds(200));
    }

    // A target that records each request as "<name> play <key>" or "<name> volume <level>".
    PlaybackTarget recording_target(std::string name) {
        // The same recorder serves the device and the media player; only the prefix tells them
        // apart in the recorded list.
        return {
            .play =
                [this, name](const StationChoice& choice, const OutcomeReport&,
                             const StillWanted&) {
                    const bool stop = choice.kind == StationChoice::Kind::stop;
                    const bool random = choice.kind == StationChoice::Kind::random;
                    // A stop choice records "STOP" and a random choice records "Random!"; only a
                    // station choice records its key.
                    record(name + " play " + (stop ? "STOP" : random ? "Random!" : choice.key));
                },
            .set_volume =
                [this, name](int level, const OutcomeReport&) {
                    record(name + " volume " + std::to_string(level));
                },
        };
    }

    WindowInputs ctx;
    // The requests so far; the targets are called on the actions' worker.
    std::vector<std::string> recorded() {
        std::lock_guard lock(requests_mutex_);
        return requests_;
    }
    void record(std::string request) {
        std::lock_guard lock(requests_mutex_);
        requests_.push_back(std::move(request));
    }
    void clear_recorded() {
        std::lock_guard lock(requests_mutex_);
        requests_.clear();
    }
    // Guards requests_: the worker thread appends while the test thread reads and clears.
    std::mutex requests_mutex_;
    std::vector<std::string> requests_;
    // Declared after ctx and the mutex, so the configuration it takes and the list its lambdas
    // write to already exist when it is constructed. The lambdas capture `this`, so they stay
    // valid only while the fixture lives.
    ControlActions actions{ctx.config, ControlTargets{
                                           .chumby = recording_target("chumby"),
                                           .winamp = recording_target("winamp"),
                                           .speak = [this](std::string m) { record("speak " + m); },
                                           .close = [this] { record("close"); },
                                       }};
    // Non-null only while a window built by show() exists. Tests that destroy it themselves reset
    // it, so the destructor does not destroy it twice.
    MainFrame* frame = nullptr;
};

TEST_F(MainFrameTest, ShapeFollowsTheSkin) {
    // Client points: on the remote's body, in the empty corner beside it, and on the bar the
    // hanging figure holds (part of the window only with the figure).
    const wxPoint body(130, 300), corner(20, 330), bar(30, 57), antenna_gap(300, 20);
    for (const char* hanging_guy : {"0", "1"}) {
        SCOPED_TRACE(std::string("hanging_guy ") + hanging_guy);
        ctx.config.set("hanging_guy", hanging_guy);
        MainFrame& window = show();
        ASSERT_TRUE(window.has_shape());
        // Exactly the toolkit's own region of the masked skin.
        wxImage skin(std::string(WAVELARK_PROGRAM_DIR) + "/" +
                         (hanging_guy == std::string("1") ? "bg_hanger.png" : "bg_nohanger.png"),
                     wxBITMAP_TYPE_PNG);
        // wxRegion built from a bitmap follows its mask, so a PNG that carries only alpha is
        // turned into a masked one first.
        ASSERT_TRUE(skin.HasMask() || skin.ConvertAlphaToMask());
        wxRegion difference = window.shape();
        // XOR leaves the points in one region but not the other, so an empty result means the
        // window shape and the skin's region are identical.
        ASSERT_TRUE(difference.Xor(wxRegion(wxBitmap(skin))));
        EXPECT_TRUE(difference.IsEmpty());
        // Without this, an empty shape and an empty skin region would also pass the XOR check.
        EXPECT_FALSE(window.shape().IsEmpty());
        const unsigned long xid = x_window_of(&window);
        EXPECT_EQ(window_at(window.ClientToScreen(body)), xid);
        EXPECT_NE(window_at(window.ClientToScreen(corner)), xid);
        EXPECT_NE(window_at(window.ClientToScreen(antenna_gap)), xid);
        // The bar point must belong to the window exactly when hanging_guy is "1" and lie outside
        // it when it is "0".
        EXPECT_EQ(window_at(window.ClientToScreen(bar)) == xid, hanging_guy == std::string("1"));
        EXPECT_EQ(window.GetClientSize(), wxSize(360, 360));
        // Reset before the next loop iteration so that show() builds a fresh window with the new
        // setting.
        frame->Destroy();
        frame = nullptr;
        pump_for(std::chrono::milliseconds(50));
    }
}

TEST_F(MainFrameTest, StayOnTopFollowsOntop) {
    // "yes" shows that only the exact string "1" keeps the window on top; any other value,
    // including "yes", leaves _NET_WM_STATE_ABOVE unset.
    for (const char* ontop : {"1", "0", "yes"}) {
        SCOPED_TRACE(std::string("ontop ") + ontop);
        ctx.config.set("ontop", ontop);
        MainFrame& window = show();
        const std::string state = run_on_display(
            test_display(), "xprop -id " + std::to_string(x_window_of(&window)) + " _NET_WM_STATE");
        EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, ontop == std::string("1"))
            << state;
        frame->Destroy();
        frame = nullptr;
        pump_for(std::chrono::milliseconds(50));
    }
}

TEST_F(MainFrameTest, TitleAndIconReachTheWindowSystem) {
    MainFrame& window = show();
    const std::string properties =
        run_on_display(test_display(), "xprop -id " + std::to_string(x_window_of(&window)) +
                                           " WM_NAME _NET_WM_ICON");
    EXPECT_NE(properties.find("WM_NAME(STRING) = \"Wavelark\""), std::string::npos) << properties;
    // All three sizes of icon.ico.
    for (const char* size : {"Icon (16 x 16)", "Icon (32 x 32)", "Icon (48 x 48)"}) {
        EXPECT_NE(properties.find(size), std::string::npos) << size;
    }
}

TEST_F(MainFrameTest, ControlsSitAtTheirPlacesOnTheSkinWithoutOverlap) {
    for (const char* skin : {"bg_nohanger.png", "bg_hanger.png"}) {
        SCOPED_TRACE(skin);
        ctx.config.set("hanging_guy", skin == std::string("bg_hanger.png") ? "1" : "0");
        show();
        wxImage image(std::string(WAVELARK_PROGRAM_DIR) + "/" + skin, wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(image.IsOk());

        std::vector<wxRect> rects;
        // For each place: the control sits exactly at its rectangle, every pixel under it is
        // opaque on the current skin, and it overlaps none of the places checked before it.
        for (const ControlPlace& place : kControlPlaces) {
            SCOPED_TRACE(std::string(place.name));
            wxWindow& shown = control<wxWindow>(place.name);
            const wxRect expected(place.x, place.y, place.width, place.height);
            EXPECT_EQ(shown.GetRect(), expected);
            for (int y = expected.GetTop(); y <= expected.GetBottom(); ++y) {
                for (int x = expected.GetLeft(); x <= expected.GetRight(); ++x) {
                    // ASSERT stops at the first transparent pixel, so a misplaced control yields
                    // one failure rather than one per pixel.
                    ASSERT_FALSE(image.IsTransparent(x, y)) << "off the skin at " << x << "," << y;
                }
            }
            for (const wxRect& other : rects) {
                EXPECT_FALSE(other.Intersects(expected));
            }
            rects.push_back(expected);
        }
        frame->Destroy();
        frame = nullptr;
        pump_for(std::chrono::milliseconds(50));
    }
}

TEST_F(MainFrameTest, ControlsStartWithTheirContentsAndSelections) {
    ctx.config.set("mode", "Winamp");
    ctx.config.set("voice_number", std::int64_t{2});
    show();
    // The genre choosers hold a caption and a stop entry plus their stations: college has KXLU,
    // giving 3, internet has Soma Groove, giving 3, and community has none, giving 2. The caption
    // is the selection shown.
    const std::map<std::string, std::pair<unsigned, std::string>> expected = {
        {"volume", {12, " Vol"}},
        {"mode", {2, "Winamp"}},
        {"all_stations", {5, "All Stations"}},
        {"college_stations", {3, "College Stations"}},
        {"community_stations", {2, "Community Stations"}},
        {"internet_stations", {3, "Internet Stations"}},
        {"voice", {3, "fr"}},
    };
    for (const auto& [name, contents] : expected) {
        SCOPED_TRACE(name);
        // Both the station choosers and the small ones are item containers.
        auto& chooser = control<wxItemContainerImmutable>(name);
        EXPECT_EQ(chooser.GetCount(), contents.first);
        EXPECT_EQ(chooser.GetString(chooser.GetSelection()).utf8_string(), contents.second);
    }
    // The volume chooser has its caption at 0, " 100" at 1 and " 0" last, at 11, making 12
    // entries.
    EXPECT_EQ(control<wxOwnerDrawnComboBox>("volume").GetString(11), " 0");
    EXPECT_EQ(control<wxItemContainerImmutable>("all_stations").GetString(4),
              "Soma Groove - Internet");
    // Without a window manager nothing activates the window; do what one would.
    xdotool("windowfocus --sync " + std::to_string(x_window_of(frame)));
    // Once the window is activated, the message field is expected to hold the keyboard focus
    // first.
    EXPECT_TRUE(
        pump_until([&] { return wxWindow::FindFocus() == &control<wxTextCtrl>("message"); }));
}

TEST_F(MainFrameTest, ModeOrVoiceOutsideTheChoosersLeavesThemUnselected) {
    ctx.config.set("mode", "Walkman");
    ctx.config.set("voice_number", std::int64_t{7});
    show();
    // A saved mode or voice that matches no entry leaves the chooser with no selection; neither
    // falls back to a default entry.
    EXPECT_EQ(control<wxOwnerDrawnComboBox>("mode").GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(control<wxOwnerDrawnComboBox>("voice").GetSelection(), wxNOT_FOUND);
}

TEST_F(MainFrameTest, RealInputReachesTheActions) {
    ctx.config.set("mode", "Winamp");
    show();
    // Open the college chooser, move past its caption and stop entry, take the station.
    click({200, 133});
    xdotool("key Down Down Return");
    pump_for(std::chrono::milliseconds(200));
    // The volume chooser: one entry down from " Vol" is " 100".
    click({185, 333});
    xdotool("key Down Return");
    pump_for(std::chrono::milliseconds(200));
    click({280, 220});
    xdotool("type 'Hello world'");
    xdotool("key Return");
    // Requests reach the targets on the worker, so the test waits for all three before comparing
    // the whole list.
    EXPECT_TRUE(pump_until([&] { return recorded().size() >= 3; }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"winamp play KXLU", "winamp volume 100",
                                                    "speak Hello world"}));
    // Sending a message also clears the field.
    EXPECT_EQ(control<wxTextCtrl>("message").GetValue(), "");

    // Iconising itself needs a window manager, which the test display does not run.
    ::testing::internal::CaptureStdout();
    // Clicking minimise prints "min" to standard output, which the test captures to show that the
    // click reached the minimise handler.
    click({310, 333});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "min\n");
    click({331, 333});
    EXPECT_EQ(recorded().back(), "close");
}

TEST_F(MainFrameTest, TheWindowAnswersWhileADeviceVolumeCommandWaits) {
    // A device that swallows packets keeps its command waiting up to the time limit; this one
    // waits until the test lets it go.
    std::mutex gate;
    std::unique_lock swallowing(gate);
    std::mutex seen_mutex;
    std::vector<std::string> seen;
    const auto record = [&](std::string request) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(std::move(request));
    };
    const auto seen_now = [&] {
        std::lock_guard lock(seen_mutex);
        return seen;
    };
    ControlActions waiting(
        ctx.config,
        ControlTargets{
            .chumby = {.play = [&](const StationChoice& choice, const OutcomeReport&,
                                   const StillWanted&) { record("play " + choice.key); },
                       .set_volume =
                           [&](int level, const OutcomeReport&) {
                               record("volume " + std::to_string(level));
                               std::lock_guard device_answers(gate);
                               record("volume done");
                           }},
            .winamp = {},
            .speak = {},
            .close = [] {},
        });
    ctx.config.set("mode", "Chumby");
    show(&waiting);
    click({185, 333});
    xdotool("key Down Return");
    // One entry in the list means the volume command has reached the device and is now blocked.
    ASSERT_TRUE(pump_until([&] { return seen_now().size() == 1; }));
    // Another chooser, while the volume command still waits: the window takes the choice, which
    // goes out behind the command.
    click({200, 133});
    xdotool("key Down Down Return");
    // The chooser's selection changes while the worker is blocked, showing that the event loop is
    // not waiting on the device.
    EXPECT_TRUE(pump_until(
        [&] { return control<StationChooser>("college_stations").GetSelection() == 2; }));
    // The play request has not gone out yet: it waits in the worker behind the blocked volume
    // command.
    EXPECT_EQ(seen_now(), (std::vector<std::string>{"volume 100"}));
    swallowing.unlock();
    EXPECT_TRUE(pump_until([&] { return seen_now().size() == 3; }));
    // The order shows that requests run one at a time: the volume command finishes before the
    // queued play request starts.
    EXPECT_EQ(seen_now(), (std::vector<std::string>{"volume 100", "volume done", "play KXLU"}));
    // The window uses `waiting` until it is gone: destroy it while `waiting` lives.
    frame->Destroy();
    pump_for(std::chrono::milliseconds(50));
    // Nulled so the fixture destructor does not destroy the window again.
    frame = nullptr;
}

TEST_F(MainFrameTest, CloseRequestFromTheWindowSystemRunsTheCloseAction) {
    MainFrame& window = show();
    // The close request is sent through the display to the window's X id rather than through a
    // toolkit call.
    request_close(test_display(), x_window_of(&window));
    EXPECT_TRUE(pump_until([&] { return !recorded().empty(); }));
    // A single entry: one close request from the window system runs the close action once.
    EXPECT_EQ(recorded(), std::vector<std::string>{"close"});
}

// The colour of screen point `p` as "#RRGGBB", read from the display itself.
std::string colour_at(wxPoint p) {
    const std::string pixel =
        run_on_display(test_display(), "import -window root -crop 1x1+" + std::to_string(p.x) +
                                           "+" + std::to_string(p.y) + " -depth 8 txt:-");
    // import's txt output starts with a header line that itself begins with '#', so the search
    // starts after the first newline. If no colour is found, the whole output is returned so that
    // the failing comparison shows it.
    const auto hash = pixel.find('#', pixel.find('\n'));
    return hash == std::string::npos ? pixel : pixel.substr(hash, 7);
}

// The name of the control that has the keyboard focus (or holds the focused window).
std::string focused_control() {
    // A chooser's focus may sit in an inner window, so the walk goes up to the ancestor whose
    // parent is the top-level window and reports that control's name. With no focus, or focus on
    // the frame itself, the result is "(none)".
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
        if (w->GetParent() && !w->GetParent()->GetParent()) {
            return w->GetName().utf8_string();
        }
    }
    return "(none)";
}

TEST_F(MainFrameTest, TheStatusLightTooltipAndTitleShowTheReport) {
    StatusReport status("10.0.0.5");
    // No targets are given; only the status report matters, and the window shows whatever it
    // reports.
    ControlActions reported(ctx.config, {}, &status);
    MainFrame& window = show(&reported);
    auto& light = control<wxWindow>("status_light");
    const wxPoint lamp = window.ClientToScreen({132, 332});
    const std::string xid = std::to_string(x_window_of(&window));
    const char* screenshots = std::getenv("WAVELARK_SCREENSHOTS");

    const ControlRequest kxlu = ControlRequest::play(StationChoice::station("KXLU"));
    struct Case {
        const char* name;
        std::function<void()> report;
        const char* colour;
        const char* tooltip;
        const char* title;
    };
    // The cases run in order and build on one another. "failed" keeps the title set by "done", and
    // "title" keeps the failure colour and tooltip while adding the track line to the tooltip and
    // the title.
    const Case cases[] = {
        {"idle", [] {}, "#5F6672", "Nothing asked yet", "Wavelark"},
        {"busy", [&] { status.request_sent(Mode::chumby, kxlu); }, "#F0A030",
         "Asking the Chumby at 10.0.0.5 to play KXLU...", "Wavelark"},
        {"done", [&] { status.request_ended(Mode::chumby, kxlu, RequestOutcome::done); }, "#3FD26A",
         "Playing KXLU on the Chumby at 10.0.0.5", "KXLU - Wavelark"},
        {"failed",
         [&] {
             status.request_ended(Mode::chumby, ControlRequest::volume(50),
                                  RequestOutcome::unreachable);
         },
         "#E0483E", "The Chumby at 10.0.0.5 did not answer", "KXLU - Wavelark"},
        {"title", [&] { status.now_playing("KXLU", "Artist - Title"); }, "#E0483E",
         "The Chumby at 10.0.0.5 did not answer\nNow playing: Artist - Title",
         "Artist - Title - KXLU - Wavelark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports come from workers.
        std::thread(c.report).join();
        // The tooltip is the first sign that the update has been handled. The title and lamp
        // colour are checked after a further 100 ms of events.
        EXPECT_TRUE(pump_until([&] { return light.GetToolTipText().utf8_string() == c.tooltip; }))
            << light.GetToolTipText().utf8_string();
        pump_for(std::chrono::milliseconds(100));
        EXPECT_EQ(window.GetTitle().utf8_string(), c.title);
        EXPECT_NE(run_on_display(test_display(), "xprop -id " + xid + " WM_NAME")
                      .find(std::string("\"") + c.title + "\""),
                  std::string::npos);
        // The colour is read from the screen, so this checks what was actually painted, not just
        // the light's state.
        EXPECT_EQ(colour_at(lamp), c.colour);
        // Setting the environment variable to a directory saves a 360x360 grab of the window there
        // for each case, as status-<case>.png.
        if (screenshots) {
            const wxPoint corner = window.GetScreenPosition();
            run_on_display(test_display(), "import -window root -crop 360x360+" +
                                               std::to_string(corner.x) + "+" +
                                               std::to_string(corner.y) + " " + screenshots +
                                               "/status-" + c.name + ".png");
        }
    }
    // The window uses `reported` until it is gone: destroy it while `reported` lives.
    frame->Destroy();
    pump_for(std::chrono::milliseconds(50));
    frame = nullptr;
}

TEST_F(MainFrameTest, TabVisitsTheControlsInTheirVisualOrderAndEachHasAName) {
    const std::vector<std::pair<std::string, std::string>> order = {
        {"all_stations", "All stations"},
        {"college_stations", "College stations"},
        {"community_stations", "Community stations"},
        {"internet_stations", "Internet stations"},
        {"voice", "Voice"},
        {"message", "Message to speak (Enter speaks it)"},
        {"volume", "Volume"},
        {"mode", "Play on the Chumby or in the media player"},
        {"minimise", "Minimise"},
        {"close", "Close"},
    };
    show();
    xdotool("windowfocus --sync " + std::to_string(x_window_of(frame)));
    control<wxWindow>("all_stations").SetFocus();
    ASSERT_TRUE(pump_until([&] { return focused_control() == "all_stations"; }));
    // Tab is pressed order.size()-1 times, so the forward walk ends on the last control. The
    // backward walk starts there and inserts at the front, so both lists should equal the names in
    // order.
    std::vector<std::string> forward{focused_control()}, backward;
    for (std::size_t i = 1; i < order.size(); ++i) {
        xdotool("key Tab");
        pump_for(std::chrono::milliseconds(100));
        forward.push_back(focused_control());
    }
    backward.push_back(focused_control());
    for (std::size_t i = 1; i < order.size(); ++i) {
        xdotool("key shift+Tab");
        pump_for(std::chrono::milliseconds(100));
        backward.insert(backward.begin(), focused_control());
    }
    std::vector<std::string> names;
    for (const auto& [name, label] : order) {
        names.push_back(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(control<wxWindow>(name).GetToolTipText().utf8_string(), label);
    }
    EXPECT_EQ(forward, names);
    EXPECT_EQ(backward, names);
    // GTK sorts Tab by position on its own; the toolkit's own order (what Tab follows on
    // Windows) must say the same.
    std::vector<std::string> toolkit_order;
    // GetChildren keeps creation order; controls outside the list, such as the status light, are
    // skipped.
    for (wxWindow* child : frame->GetChildren()) {
        const std::string name = child->GetName().utf8_string();
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            toolkit_order.push_back(name);
        }
    }
    EXPECT_EQ(toolkit_order, names);
}

TEST_F(MainFrameTest, AChooserOpensWithAltDownOrF4) {
    ctx.config.set("mode", "Winamp");
    show();
    xdotool("windowfocus --sync " + std::to_string(x_window_of(frame)));
    auto& chooser = control<StationChooser>("college_stations");
    for (const char* keys : {"F4", "alt+Down"}) {
        SCOPED_TRACE(keys);
        chooser.SetFocus();
        ASSERT_TRUE(pump_until([&] { return focused_control() == "college_stations"; }));
        // F4 and alt+Down are each expected to open the popup on their own.
        xdotool(std::string("key ") + keys);
        EXPECT_TRUE(pump_until([&] { return chooser.IsPopupShown(); }));
        // An entry chosen by keyboard reaches the actions as a click does.
        xdotool("key Down Down Return");
        EXPECT_TRUE(pump_until([&] { return !chooser.IsPopupShown() && !recorded().empty(); }));
        // Clearing the list and returning the selection to the caption lets the second key start
        // from the same state as the first.
        clear_recorded();
        chooser.SetSelection(0);
    }
}

TEST_F(MainFrameTest, DraggingTheSkinMovesTheWindow) {
    MainFrame& window = show();
    const wxPoint start = window.GetPosition();
    // The grab point is a spot on the skin with no control under it, so pressing there starts a
    // drag.
    const wxPoint grab = window.ClientToScreen({200, 300});
    // Step by step, as a hand would, so that every motion reaches the window.
    for (const std::string& step :
         {"mousemove " + std::to_string(grab.x) + " " + std::to_string(grab.y),
          std::string("mousedown 1"),
          "mousemove " + std::to_string(grab.x + 20) + " " + std::to_string(grab.y + 10),
          "mousemove " + std::to_string(grab.x + 40) + " " + std::to_string(grab.y + 25),
          std::string("mouseup 1")}) {
        xdotool(step);
        pump_for(std::chrono::milliseconds(100));
    }
    // The pointer moved by 20,10 and then by a further 20,15, so the window should end up 40,25
    // from where it started.
    EXPECT_TRUE(pump_until([&] { return window.GetPosition() == start + wxPoint(40, 25); }))
        << window.GetPosition().x << "," << window.GetPosition().y;
    // The point under the pointer stayed where it was on the skin.
    EXPECT_EQ(window.ScreenToClient(wxGetMousePosition()), wxPoint(200, 300));
}

TEST(StationChooserText, ALabelTooLongForItsPlaceEndsInAnEllipsisAndFits) {
    wxBitmap canvas(10, 10);
    wxMemoryDC dc(canvas);
    dc.SetFont(*wxNORMAL_FONT);
    const wxString name = "Radio Station With A Name Far Too Long For Any Chooser - 88.9 FM";
    // The label is fitted into 150 pixels using the font set on the memory DC.
    const wxString shown = fitted(name, dc, 150);
    EXPECT_LE(dc.GetTextExtent(shown).GetWidth(), 150);
    // Either three dots or the single character given in UTF-8 counts as an ellipsis.
    EXPECT_TRUE(shown.EndsWith("...") || shown.EndsWith(wxString::FromUTF8("\xe2\x80\xa6")))
        << shown.utf8_string();
    // The first ten characters show that the label is cut at its end and keeps its start.
    EXPECT_TRUE(name.StartsWith(shown.Left(10))) << shown.utf8_string();
    // A label that fits is drawn whole.
    EXPECT_EQ(fitted("KXLU - 88.9", dc, 150), "KXLU - 88.9");
}

}  // namespace
