/*
 * Starts one private virtual display and the window toolkit for the whole test process, through a
 * gtest global environment registered during static initialization. SetUp creates the display,
 * points DISPLAY at it, starts the toolkit and makes its own event loop the active one, so the
 * helpers can handle events without the program's main loop. test_display and xdotool reach the
 * display through the environment pointer, so they work only once SetUp has run.
 */
#include "tests/ui/window_test_environment.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include "tests/ui/virtual_display.h"
#include "ui/window_toolkit.h"

namespace {

class DisplayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        display = std::make_unique<VirtualDisplay>();
        ::setenv("DISPLAY", display->name().c_str(), 1);
        // Static storage keeps argc and argv valid after SetUp returns; argv ends with a null
        // pointer, as main's does.
        static int argc = 1;
        static char name[] = "window_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(start_window_toolkit(argc, argv));
        // The tests handle events themselves instead of running the program's loop.
        loop = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(loop.get());
    }
    void TearDown() override { display.reset(); }

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<wxGUIEventLoop> loop;
};

DisplayEnvironment* const environment =
    static_cast<DisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new DisplayEnvironment));

}  // namespace

const std::string& test_display() {
    return environment->display->name();
}

bool pump_until(const std::function<bool()>& done) {
    // done is checked after each round of events, so a condition already met after the first round
    // returns true with no sleep; otherwise it is rechecked about every 10 ms until 5 s have
    // passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void pump_for(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    // Because this goes through pump_until, a duration longer than 5 s still ends at pump_until's
    // deadline.
    pump_until([&] { return std::chrono::steady_clock::now() > until; });
}

std::string xdotool(const std::string& arguments) {
    // timeout caps each xdotool run at 20 s.
    return run_on_display(test_display(), "timeout 20 xdotool " + arguments);
}
