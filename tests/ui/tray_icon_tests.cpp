// The tray icon in the real program under a private X server: with no tray on the desktop one
// line and the window as before; with a real tray (trayer, an XEmbed notification area), the
// icon, its click, its menu and minimising to it.
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/wait_for.h"

// Last: Xlib's macros (None, Status) would rename what the headers above declare.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::pair<int, int> kMinimise{310, 333};
constexpr const char* kNoTray = "No tray icon: the desktop has no notification area";
constexpr const char* kTrayShown = "The tray icon is in the notification area";

const std::string kDirectory =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations><station><station_name>KTEST"
    "</station_name><genre>college</genre><frequency>88.1 FM</frequency><stream_url>"
    "http://127.0.0.1:9/ktest.mp3</stream_url></station></stations>\n";

// An X display connection for the test's own questions.
struct Connection {
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~Connection() {
        if (display) {
            XCloseDisplay(display);
        }
    }
    Display* display;
};

// Whether a notification area owns the desktop's tray selection.
bool tray_present(const std::string& display_name) {
    const Connection x(display_name);
    return x.display && XGetSelectionOwner(x.display, XInternAtom(x.display, "_NET_SYSTEM_TRAY_S0",
                                                                  False)) != None;
}

// Whether `window` is shown on the screen (mapped).
bool viewable(const std::string& display_name, const std::string& window) {
    const Connection x(display_name);
    XWindowAttributes attributes;
    return x.display && XGetWindowAttributes(x.display, std::stoul(window), &attributes) &&
           attributes.map_state == IsViewable;
}

class TrayIconEndToEndTest : public ProgramFixture {
  protected:
    TrayIconEndToEndTest() : ProgramFixture(kDirectory) {}

    void start_with_tray_setting() {
        configure("127.0.0.1");
        std::ofstream(program_dir() / "configuration.ini", std::ios::app) << "tray = 1\n";
        start_directory_service();
        start_program();
        ASSERT_NO_FATAL_FAILURE(wait_for_window());
    }

    // Starts trayer at the bottom right of the screen, away from the window, and waits until
    // it owns the tray selection.
    void start_tray() {
        tray = std::make_unique<ProgramRun>(
            std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom", "--align", "right",
                                     "--widthtype", "request", "--height", "32"},
            std::vector<std::pair<std::string, std::string>>{{"DISPLAY", display.name()}},
            files.path());
        ASSERT_TRUE(wait_for([&] { return tray_present(display.name()); }, 20s)) << tray->errors();
    }

    // Points at the middle of the program's icon in the tray: the small window of its name.
    void point_at_icon() {
        std::istringstream found(xdotool("search --onlyvisible --name '^Wavelark$'"));
        for (std::string id; found >> id;) {
            if (id == window) {
                continue;
            }
            const std::string geometry = xdotool("getwindowgeometry --shell " + id);
            const auto value = [&](const std::string& key) {
                return std::stoi(geometry.substr(geometry.find(key + "=") + key.size() + 1));
            };
            xdotool("mousemove " + std::to_string(value("X") + value("WIDTH") / 2) + " " +
                    std::to_string(value("Y") + value("HEIGHT") / 2));
            return;
        }
        FAIL() << "no tray icon on the screen";
    }

    std::unique_ptr<ProgramRun> tray;
};

TEST_F(TrayIconEndToEndTest, WithoutATrayOneLineSaysSoAndMinimisingKeepsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_with_tray_setting());
    ASSERT_TRUE(wavelark->wait_for_output(kNoTray, 10s)) << wavelark->output();
    click(kMinimise);
    ASSERT_TRUE(wavelark->wait_for_output("min\n", 10s)) << wavelark->output();
    // Nothing to show it again from: the window is not hidden.
    EXPECT_TRUE(viewable(display.name(), window));
    const std::string output = wavelark->output();
    EXPECT_EQ(output.find(kNoTray), output.rfind(kNoTray)) << output;
    EXPECT_EQ(output.find(kTrayShown), std::string::npos) << output;
}

TEST_F(TrayIconEndToEndTest, MinimisingHidesTheWindowToTheTrayAndItsIconBringsItBack) {
    ASSERT_NO_FATAL_FAILURE(start_tray());
    ASSERT_NO_FATAL_FAILURE(start_with_tray_setting());
    ASSERT_TRUE(wavelark->wait_for_output(kTrayShown, 10s)) << wavelark->output();

    click(kMinimise);
    ASSERT_TRUE(wait_for([&] { return !viewable(display.name(), window); }, 10s))
        << "the window stays on the screen";
    ASSERT_NO_FATAL_FAILURE(point_at_icon());
    xdotool("click 1");
    ASSERT_TRUE(wait_for([&] { return viewable(display.name(), window); }, 10s))
        << "a click on the icon does not show the window";

    // The icon's menu is the program menu: its last item ends the program as a close does.
    click(kMinimise);
    ASSERT_TRUE(wait_for([&] { return !viewable(display.name(), window); }, 10s));
    ASSERT_NO_FATAL_FAILURE(point_at_icon());
    xdotool("click 3");
    ASSERT_TRUE(wait_for([&] { return list_open(); }, 10s)) << "no menu at the icon";
    xdotool("key Up Return");
    EXPECT_EQ(wavelark->wait_for_exit(20s), 1) << wavelark->output();
}

}  // namespace
