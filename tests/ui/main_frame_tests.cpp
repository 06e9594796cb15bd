#include "ui/main_frame.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>

#include "settings/settings.h"
#include "stations/station_list.h"
#include "tests/support/virtual_display.h"
#include "tests/ui/window_test_environment.h"
#include "ui/control_actions.h"
#include "ui/control_layout.h"
#include "ui/window_toolkit.h"

namespace {

// The X window of the program's one shown top-level window.
unsigned long x_window_of(wxWindow* window) {
    EXPECT_TRUE(window->IsShownOnScreen());
    return std::stoul(xdotool("search --onlyvisible --name '^Wavelark$'"));
}

unsigned long window_at(wxPoint p) {
    return top_window_at(test_display(), p.x, p.y);
}

// What the window is built from.
struct WindowInputs {
    Settings config;
    std::filesystem::path program_dir;
    StationLists station_lists;
    std::vector<std::string> voices;
};

class MainFrameTest : public ::testing::Test {
  protected:
    MainFrameTest() {
        set_default_settings(ctx.config);
        ctx.program_dir = WAVELARK_PROGRAM_DIR;
        ctx.config.set("ontop", "0");
        ctx.config.set("hanging_guy", "0");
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
        ctx.voices = {"en", "de", "fr"};
    }

    ~MainFrameTest() override {
        if (frame) {
            frame->Destroy();
            pump_for(std::chrono::milliseconds(50));
        }
    }

    // Builds the window and waits until it is on screen with its shape.
    MainFrame& show() {
        frame = new MainFrame(ctx.config, ctx.program_dir, ctx.station_lists, ctx.voices, actions);
        EXPECT_TRUE(pump_until([&] { return frame->IsShownOnScreen() && frame->has_shape(); }));
        pump_for(std::chrono::milliseconds(100));
        return *frame;
    }

    template <typename Control>
    Control& control(std::string_view name) {
        auto* found = wxWindow::FindWindowByName(wxString(name.data(), name.size()), frame);
        EXPECT_NE(found, nullptr) << name;
        return *dynamic_cast<Control*>(found);
    }

    // Clicks at client point `p` of the window.
    void click(wxPoint p) {
        const wxPoint screen = frame->ClientToScreen(p);
        xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
                " click 1");
        pump_for(std::chrono::milliseconds(200));
    }

    WindowInputs ctx;
    std::vector<std::string> requests;
    ControlActions actions{
        ctx.config,
        ControlTargets{
            .chumby =
                [this](std::string_view a, std::string_view p) {
                    requests.push_back("chumby " + std::string(a) + " " + std::string(p));
                },
            .winamp =
                [this](std::string_view a, std::string_view p) {
                    requests.push_back("winamp " + std::string(a) + " " + std::string(p));
                },
            .speak = [this](std::string m) { requests.push_back("speak " + m); },
            .close = [this] { requests.push_back("close"); },
        }};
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
        const unsigned long xid = x_window_of(&window);
        EXPECT_EQ(window_at(window.ClientToScreen(body)), xid);
        EXPECT_NE(window_at(window.ClientToScreen(corner)), xid);
        EXPECT_NE(window_at(window.ClientToScreen(antenna_gap)), xid);
        EXPECT_EQ(window_at(window.ClientToScreen(bar)) == xid, hanging_guy == std::string("1"));
        EXPECT_EQ(window.GetClientSize(), wxSize(360, 360));
        frame->Destroy();
        frame = nullptr;
        pump_for(std::chrono::milliseconds(50));
    }
}

TEST_F(MainFrameTest, StayOnTopFollowsOntop) {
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
        for (const ControlPlace& place : kControlPlaces) {
            SCOPED_TRACE(std::string(place.name));
            wxWindow& shown = control<wxWindow>(place.name);
            const wxRect expected(place.x, place.y, place.width, place.height);
            EXPECT_EQ(shown.GetRect(), expected);
            for (int y = expected.GetTop(); y <= expected.GetBottom(); ++y) {
                for (int x = expected.GetLeft(); x <= expected.GetRight(); ++x) {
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
    EXPECT_EQ(control<wxOwnerDrawnComboBox>("volume").GetString(11), " 0");
    EXPECT_EQ(control<wxItemContainerImmutable>("all_stations").GetString(4),
              "Soma Groove - Internet");
    // Without a window manager nothing activates the window; do what one would.
    xdotool("windowfocus --sync " + std::to_string(x_window_of(frame)));
    EXPECT_TRUE(
        pump_until([&] { return wxWindow::FindFocus() == &control<wxTextCtrl>("message"); }));
}

TEST_F(MainFrameTest, ModeOrVoiceOutsideTheChoosersLeavesThemUnselected) {
    ctx.config.set("mode", "Walkman");
    ctx.config.set("voice_number", std::int64_t{7});
    show();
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
    EXPECT_TRUE(pump_until([&] { return requests.size() >= 3; }));
    EXPECT_EQ(requests, (std::vector<std::string>{"winamp play KXLU", "winamp volume 100",
                                                  "speak Hello world"}));
    EXPECT_EQ(control<wxTextCtrl>("message").GetValue(), "");

    // Iconising itself needs a window manager, which the test display does not run.
    ::testing::internal::CaptureStdout();
    click({310, 333});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "min\n");
    click({331, 333});
    EXPECT_EQ(requests.back(), "close");
}

TEST_F(MainFrameTest, CloseRequestFromTheWindowSystemRunsTheCloseAction) {
    MainFrame& window = show();
    request_close(test_display(), x_window_of(&window));
    EXPECT_TRUE(pump_until([&] { return !requests.empty(); }));
    EXPECT_EQ(requests, std::vector<std::string>{"close"});
}

TEST_F(MainFrameTest, DraggingTheSkinMovesTheWindow) {
    MainFrame& window = show();
    const wxPoint start = window.GetPosition();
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
    EXPECT_TRUE(pump_until([&] { return window.GetPosition() == start + wxPoint(40, 25); }))
        << window.GetPosition().x << "," << window.GetPosition().y;
    // The point under the pointer stayed where it was on the skin.
    EXPECT_EQ(window.ScreenToClient(wxGetMousePosition()), wxPoint(200, 300));
}

}  // namespace
