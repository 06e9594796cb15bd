// The real program across restarts: the volume, the window's place and (with resume = 1) the
// station are kept; a second start shows the first and ends; a broken stations.xml starts with
// the stations of the last good start. The test device stands in for the Chumby.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/virtual_display.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<stations>
  <station><station_name>KTEST</station_name><genre>college</genre>
    <frequency>88.1 FM</frequency><stream_url>http://127.0.0.1:9/ktest.mp3</stream_url></station>
</stations>
)";

const std::pair<int, int> kCollege{200, 133}, kVolume{185, 333}, kClose{331, 333}, kBody{240, 280};
const std::vector<std::string> kPlayKtest = {"btplay", "http://127.0.0.1:9/ktest.mp3"};

class KeptAcrossRunsTest : public ProgramFixture {
  protected:
    KeptAcrossRunsTest() : ProgramFixture(kDirectory) {}

    void close_program() {
        click(kClose);
        ASSERT_EQ(wavelark->wait_for_exit(20s), 1) << wavelark->output();
    }

    void restart(const TestDevice& device) {
        start_program(device.client_environment());
        ASSERT_NO_FATAL_FAILURE(wait_for_window());
    }

    void set_resume(const TestDevice& device, bool resume) {
        configure(device.address());
        std::ofstream(program_dir() / "configuration.ini", std::ios::app)
            << "resume = " << (resume ? 1 : 0) << "\n";
    }

    // Drags the window by its body `dx`, `dy` pixels and waits until it stands there; the
    // window's points are taken from there on.
    void drag_window(int dx, int dy) {
        const int x = origin_x + kBody.first, y = origin_y + kBody.second;
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        for (int step = 1; step <= 4; ++step) {
            xdotool("mousemove " + std::to_string(x + dx * step / 4) + " " +
                    std::to_string(y + dy * step / 4));
        }
        ASSERT_TRUE(wait_for([&] {
            return window_origin() == std::pair(origin_x + dx, origin_y + dy);
        })) << "the window did not follow the drag";
        xdotool("mouseup 1");
        origin_x += dx;
        origin_y += dy;
    }

    std::pair<int, int> window_origin() {
        const std::string geometry = xdotool("getwindowgeometry --shell " + window);
        return {std::stoi(geometry.substr(geometry.find("X=") + 2)),
                std::stoi(geometry.substr(geometry.find("Y=") + 2))};
    }
};

TEST_F(KeptAcrossRunsTest, TheVolumeAndTheWindowsPlaceAreKeptAcrossARestart) {
    TestDevice device;
    configure(device.address());
    start_directory_service();
    restart(device);
    const std::pair<int, int> dragged_origin{origin_x + 120, origin_y + 70};

    choose(kVolume, 3);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0), (std::vector<std::string>{"chumby_set_volume", "80"}));
    ASSERT_NO_FATAL_FAILURE(drag_window(120, 70));
    // Written as soon as the drag ends, not only at the close.
    ASSERT_TRUE(wait_for([&] {
        return read_file(program_dir() / "pickled.ini").find("window_x") != std::string::npos;
    }));
    close_program();

    restart(device);
    EXPECT_EQ(std::pair(origin_x, origin_y), dragged_origin);
    // The chooser stands on 80: one step down is 70 (from its caption it would be 100).
    choose(kVolume, 1);
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(1), (std::vector<std::string>{"chumby_set_volume", "70"}));
    close_program();
}

TEST_F(KeptAcrossRunsTest, AWindowKeptOffTheScreenIsPulledBackOntoIt) {
    configure("127.0.0.93");
    std::ofstream(program_dir() / "pickled.ini")
        << "(dp0\nS'window_x'\np1\nI5000\nsS'window_y'\np2\nI-4000\ns.";
    start_directory_service();
    start_program();
    ASSERT_NO_FATAL_FAILURE(wait_for_window());
    // The whole window lies on the 1024x768 screen, against its right and top edges.
    const std::string geometry = xdotool("getwindowgeometry --shell " + window);
    const int width = std::stoi(geometry.substr(geometry.find("WIDTH=") + 6));
    EXPECT_EQ(origin_x, 1024 - width) << geometry;
    EXPECT_EQ(origin_y, 0) << geometry;
    close_program();
}

TEST_F(KeptAcrossRunsTest, ResumePlaysTheLastStationAtStartOnlyWhenAskedTo) {
    TestDevice device;
    set_resume(device, false);
    start_directory_service();
    restart(device);
    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0), kPlayKtest);
    close_program();

    // resume = 0: nothing goes out at start. A volume choice goes out behind anything start-up
    // sent, so once it has arrived, a resume would have been seen.
    restart(device);
    choose(kVolume, 1);
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(1).at(0), "chumby_set_volume");
    close_program();

    set_resume(device, true);
    restart(device);
    ASSERT_TRUE(device.wait_for_commands(3, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(2), kPlayKtest);
    EXPECT_NE(wavelark->output().find("Playing KTEST again"), std::string::npos)
        << wavelark->output();
    close_program();
}

TEST_F(KeptAcrossRunsTest, ASecondStartShowsTheFirstAndEndsWithoutServingAnything) {
    configure("127.0.0.93");
    start_directory_service();
    start_program();
    ASSERT_NO_FATAL_FAILURE(wait_for_window());
    const unsigned long main_window = std::stoul(window);
    const auto on_top = [&] {
        return top_window_at(display.name(), origin_x + kBody.first, origin_y + kBody.second) ==
               main_window;
    };
    CoveringWindow cover(display.name());
    ASSERT_TRUE(wait_for([&] { return !on_top(); })) << "the cover did not cover";

    const TemporaryDirectory second_output;
    ProgramRun second({(program_dir() / "wavelark").string()}, {{"DISPLAY", display.name()}},
                      second_output.path());
    ASSERT_EQ(second.wait_for_exit(20s), 0) << second.output() << second.errors();
    EXPECT_EQ(second.output(), "Wavelark is already running from " + program_dir().string() +
                                   ": its window is shown.\n");
    EXPECT_TRUE(wait_for(on_top)) << "the first window was not raised";
    EXPECT_TRUE(wait_for([&] { return xdotool("getwindowfocus") == window; }))
        << "the first window has no focus";
    // The second opened no port: the first holds 80, so a second would have taken 8080.
    EXPECT_FALSE(accepts_connections("127.0.0.1", 8080));
    close_program();
}

TEST_F(KeptAcrossRunsTest, HelpAndVersionPrintAndEndWithoutAWindow) {
    const struct {
        const char* argument;
        std::string first_line;
        int status;
    } cases[] = {
        {"--version", "Wavelark 0.35", 0},
        {"--help", "Usage: wavelark [--help | --version]", 0},
        {"--bogus", "Wavelark takes no argument \"--bogus\".", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // No display: a program that reached its window would say it cannot open one.
        ProgramRun run({(program_dir() / "wavelark").string(), c.argument}, {{"DISPLAY", ""}},
                       files.path());
        ASSERT_EQ(run.wait_for_exit(20s), c.status) << run.output() << run.errors();
        EXPECT_EQ(run.output().substr(0, run.output().find('\n')), c.first_line);
        EXPECT_EQ(run.errors(), "");
        EXPECT_EQ(run.output().find("Starting Wavelark"), std::string::npos) << run.output();
    }
}

TEST_F(KeptAcrossRunsTest, ABrokenStationsFileStartsWithTheLastGoodStationsAndSaysWhy) {
    TestDevice device;
    configure(device.address());
    // The program starts its own directory service on its own stations.xml.
    std::ofstream(program_dir() / "stations.xml") << kDirectory;
    restart(device);
    close_program();
    ASSERT_EQ(read_file(program_dir() / "stations.xml.last-good"), kDirectory);

    const std::string broken = std::string(kDirectory).substr(0, 120);
    std::ofstream(program_dir() / "stations.xml") << broken;
    restart(device);
    const std::string output = wavelark->output();
    EXPECT_NE(output.find("/stations.xml has a mistake: line "), std::string::npos) << output;
    EXPECT_NE(output.find("stations of its last good start"), std::string::npos) << output;
    answer_whoops();

    // The stations of the last good start play; the broken file is left as the user wrote it.
    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0), kPlayKtest);
    EXPECT_EQ(read_file(program_dir() / "stations.xml"), broken);
    close_program();
}

}  // namespace
