// A station choice in the real window to the command running on the device (the device's own
// clock stamp, taken by its btplay), beside a bare client run of the same command, interleaved in
// the same run: the real program under a private X server, the test device (a real sshd on
// loopback) and the real plink. Each choice takes the next entry of the college chooser's open
// list with the keyboard: the list is opened first, untimed, and the time runs from the key
// presses of Down and Return, made from this process through the X test extension as a
// keyboard's would come. For comparison every round also makes a choice with one xdotool run
// (with no pause between the keys: xdotool's own 12 ms would count), which includes starting
// xdotool; that cost alone is measured too. A
// client run through the program's shared connection ("-share", the way every choice after the
// first went before a client waited for it) is measured in the same run as well.
// Run by hand in a Release build (docs/performance.md):
//     WAVELARK_CHOICES=10 build-release/bench/window_choice_benchmark
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"

// Last: Xlib's macros (Bool, None, Status) would stand in the way of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

// The college chooser in the window's client coordinates.
const std::pair<int, int> kCollege{200, 133};

std::string directory_document() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n";
    for (int i = 10; i < 90; ++i) {
        xml += "  <station><station_name>K" + std::to_string(i) +
               "</station_name><genre>college</genre><frequency>" + std::to_string(i) +
               ".1 FM</frequency><stream_url>http://127.0.0.1:9/k" + std::to_string(i) +
               ".mp3</stream_url></station>\n";
    }
    return xml + "</stations>\n";
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The device's arrival stamps so far, in milliseconds.
std::vector<double> arrivals(const std::filesystem::path& file) {
    std::vector<double> times;
    std::ifstream in(file);
    for (long long nanoseconds = 0; in >> nanoseconds;) {
        times.push_back(static_cast<double>(nanoseconds) / 1e6);
    }
    return times;
}

// Waits until the device has stamped `count` arrivals; returns the last (0 after 30 s).
double arrival(const std::filesystem::path& file, std::size_t count) {
    double last = 0;
    wait_for(
        [&] {
            const std::vector<double> times = arrivals(file);
            last = times.size() >= count ? times[count - 1] : 0;
            return last != 0;
        },
        30s);
    return last;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string range(const std::vector<double>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (%.1f to %.1f)", median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

// Presses keys on a display through the X test extension, from this process: the server hands
// them to the focused window as a keyboard's, and no tool is started for each press.
class KeyPresser {
  public:
    explicit KeyPresser(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            throw std::runtime_error("no X test extension on " + display);
        }
    }
    ~KeyPresser() { XCloseDisplay(display_); }
    KeyPresser(const KeyPresser&) = delete;
    KeyPresser& operator=(const KeyPresser&) = delete;

    void press(std::initializer_list<KeySym> keys) {
        for (const KeySym key : keys) {
            const KeyCode code = XKeysymToKeycode(display_, key);
            XTestFakeKeyEvent(display_, code, True, CurrentTime);
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
        }
        XFlush(display_);
    }

  private:
    Display* display_;
};

class WindowChoiceBenchmark : public ProgramFixture {
  protected:
    WindowChoiceBenchmark() : ProgramFixture(directory_document()) {}
};

TEST_F(WindowChoiceBenchmark, ChoicesAfterTheFirstAgainstABareClientRun) {
    const char* wanted = std::getenv("WAVELARK_CHOICES");
    const int choices = std::clamp(wanted ? std::atoi(wanted) : 10, 1, 70);
    TestDevice device;
    device.use_in_this_process();
    const std::filesystem::path stamps = device.directory() / "arrivals";
    device.set_reaction("btplay", "date +%s%N >> '" + stamps.string() + "'");
    configure(device.address());
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();
    KeyPresser keys(display.name());
    // Opens the chooser's list, then times from the key presses that take its next entry to
    // the command's arrival on the device.
    const auto choose_next = [&](std::size_t arrival_count, bool with_xdotool = false) {
        open_list(kCollege);
        const double start = now_ms();
        if (with_xdotool) {
            xdotool("key --delay 0 Down Return");
        } else {
            keys.press({XK_Down, XK_Return});
        }
        const double arrived_at = arrival(stamps, arrival_count);
        wait_for_list(false);
        return arrived_at == 0 ? 0 : arrived_at - start;
    };

    ProcessServices processes;
    const std::vector<std::string> bare = {"plink", device.address(), "-l", "root",
                                           "btplay 'http://127.0.0.1:9/k10.mp3'"};
    std::vector<std::string> shared = bare;
    shared.insert(shared.end() - 1, "-share");
    std::size_t arrived = 0;
    const double first = choose_next(++arrived);
    ASSERT_GT(first, 0) << wavelark->output();

    std::vector<double> choice_ms, xdotool_choice_ms, bare_ms, shared_ms, injection_ms;
    for (int i = 0; i < choices; ++i) {
        // A user's pause between choices.
        std::this_thread::sleep_for(i == 0 ? 3 * std::chrono::milliseconds(int(first)) + 1s
                                           : 700ms);
        const double took = choose_next(++arrived);
        ASSERT_GT(took, 0) << wavelark->output();
        choice_ms.push_back(took);

        // The client for the next choice waits again about one client start later.
        std::this_thread::sleep_for(700ms);
        const double took_with_xdotool = choose_next(++arrived, true);
        ASSERT_GT(took_with_xdotool, 0) << wavelark->output();
        xdotool_choice_ms.push_back(took_with_xdotool);

        std::this_thread::sleep_for(200ms);
        double start = now_ms();
        processes.run_piped(bare);
        bare_ms.push_back(arrival(stamps, ++arrived) - start);

        std::this_thread::sleep_for(200ms);
        start = now_ms();
        processes.run_piped(shared);
        shared_ms.push_back(arrival(stamps, ++arrived) - start);

        start = now_ms();
        xdotool("getmouselocation");
        injection_ms.push_back(now_ms() - start);
    }
    click({331, 333});  // the close button
    wavelark->wait_for_exit(10s);

    const double baseline = median(bare_ms);
    std::fprintf(stderr,
                 "first choice %.0f ms; next %d choices (keys from this process): median %s, "
                 "ratio %.3f; the same with one xdotool run each: median %s, ratio %.3f; bare "
                 "plink run: median %s; plink -share through the program's upstream: median %s "
                 "(%.3f); one xdotool run alone: median %s (%.3f)\n",
                 first, choices, range(choice_ms).c_str(), median(choice_ms) / baseline,
                 range(xdotool_choice_ms).c_str(), median(xdotool_choice_ms) / baseline,
                 range(bare_ms).c_str(), range(shared_ms).c_str(), median(shared_ms) / baseline,
                 range(injection_ms).c_str(), median(injection_ms) / baseline);
}

}  // namespace
