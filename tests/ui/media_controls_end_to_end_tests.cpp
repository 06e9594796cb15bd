// The desktop's media controls and title notices in the real program, on a private session bus
// (a dbus-daemon of the test's, as dbus-run-session gives one), with the test device as the
// Chumby and stations streaming from loopback; and the program without any session bus.
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/favourites.h"
#include "control/now_playing.h"
#include "desktop/title_notices.h"
#include "tests/support/fake_notification_service.h"
#include "tests/support/program_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_device.h"
#include "tests/support/test_session_bus.h"
#include "tests/support/test_stream_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Shared by every gdbus call: the session bus, the program's bus name and the MPRIS object path.
constexpr const char* kMpris =
    "--session --dest org.mpris.MediaPlayer2.wavelark --object-path /org/mpris/MediaPlayer2";
// Client points: the college chooser (caption, blank, then the stations) and the close button.
const std::pair<int, int> kCollege{200, 133}, kClose{331, 333};

// All stations share the college genre, so each one lands in the college chooser.
std::string station_xml(const std::string& name, const std::string& url) {
    return "<station><station_name>" + name +
           "</station_name><genre>college</genre><frequency>88.1 FM</frequency><stream_url>" + url +
           "</stream_url></station>\n";
}

std::string directory_of(const std::vector<std::string>& stations) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n";
    for (const std::string& station : stations) {
        xml += station;
    }
    return xml + "</stations>\n";
}

class MediaControlsEndToEndTest : public ProgramFixture {
  protected:
    MediaControlsEndToEndTest() : ProgramFixture("") {
        // Written here: the streams' ports are known once the members exist.
        directory_file = files.write("stations.xml",
                                     directory_of({station_xml("KLOOP", stream.address()),
                                                   station_xml("KTWO", second_stream.address())}));
        // Set before the program starts, so KTWO reports this title the first time it is read.
        second_stream.set_title("Other Artist - Other Song");
    }

    // Starts the program on the private bus with the device, and waits until its media controls
    // answer there.
    void start_on_bus(const std::string& extra_configuration = "") {
        configure(device.address(), true);
        // Appended after configure() has written the file, so the extra settings are added to the
        // configuration and override nothing written before them.
        std::ofstream(program_dir() / "configuration.ini", std::ios::app) << extra_configuration;
        start_directory_service();
        auto environment = device.client_environment();
        // Points the program at the private bus rather than any bus the test run itself has.
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
        start_program(environment);
        wait_for_window();
        // Introspection throws until the program has claimed its bus name. Polling for up to 20
        // seconds makes the tests start only once the media controls can answer.
        ASSERT_TRUE(wait_for(
            [&] {
                try {
                    bus.gdbus(std::string("introspect ") + kMpris);
                    return true;
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            20s))
            << wavelark->output();
    }

    std::string call(const std::string& method, const std::string& arguments = "") {
        return bus.gdbus(std::string("call ") + kMpris + " --method " + method + " " + arguments);
    }
    std::string player_property(const std::string& name) {
        return call("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player " + name);
    }
    bool property_becomes(const std::string& name, const std::string& text) {
        // The properties change after the device answers or a stream is read, so the value is
        // polled rather than read once.
        return wait_for([&] { return player_property(name).find(text) != std::string::npos; }, 20s);
    }

    TestStreamServer stream;
    TestStreamServer second_stream;
    TestDevice device;
    TestSessionBus bus;
};

TEST_F(MediaControlsEndToEndTest, TheDesktopSeesWhatPlaysAndDrivesItAsTheChoosersDo) {
    // One favourite, KTWO: Next from KLOOP, which is none, plays the first favourite.
    std::ofstream(program_dir() / kFavouritesFileName)
        << favourites_document({{"KTWO", "college", "88.1 FM", second_stream.address()}});
    // Every PropertiesChanged of the program, as a desktop's panel would see it.
    ProgramRun monitor(
        {"/usr/bin/gdbus", "monitor", "--session", "--dest", "org.mpris.MediaPlayer2.wavelark"},
        {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, files.path());
    ASSERT_NO_FATAL_FAILURE(start_on_bus());

    const std::string introspection = bus.gdbus(std::string("introspect ") + kMpris);
    EXPECT_NE(introspection.find("interface org.mpris.MediaPlayer2 {"), std::string::npos);
    EXPECT_NE(introspection.find("interface org.mpris.MediaPlayer2.Player {"), std::string::npos);
    EXPECT_EQ(player_property("PlaybackStatus"), "(<'Stopped'>,)\n");

    const std::vector<std::string> kloop = {"btplay", stream.address()};
    // Entry 2 is KLOOP, as the expected btplay command shows.
    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0), kloop);
    EXPECT_TRUE(property_becomes("PlaybackStatus", "'Playing'"));
    EXPECT_TRUE(property_becomes("Metadata", "'xesam:title': <'Test Artist - First Song'>"))
        << player_property("Metadata");
    EXPECT_NE(player_property("Metadata").find("'xesam:artist': <['KLOOP']>"), std::string::npos);

    // Stop sends what the blank entry sends; Play brings the last station back.
    call("org.mpris.MediaPlayer2.Player.Stop");
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    // Stop reaches the device as the stop command, the same one the blank entry sends.
    EXPECT_EQ(device.commands().at(1), (std::vector<std::string>{"btplay", "STOP"}));
    EXPECT_TRUE(property_becomes("PlaybackStatus", "'Stopped'"));
    call("org.mpris.MediaPlayer2.Player.Play");
    ASSERT_TRUE(device.wait_for_commands(3, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(2), kloop);
    EXPECT_TRUE(property_becomes("PlaybackStatus", "'Playing'"));

    // Next: the first favourite.
    call("org.mpris.MediaPlayer2.Player.Next");
    ASSERT_TRUE(device.wait_for_commands(4, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(3),
              (std::vector<std::string>{"btplay", second_stream.address()}));
    EXPECT_TRUE(property_becomes("Metadata", "'xesam:artist': <['KTWO']>"));

    // 0.3 reaches the device as 30, so the volume is sent scaled by 100. The read-back is matched
    // on a prefix because the double prints with more digits than it was given.
    call("org.freedesktop.DBus.Properties.Set", "org.mpris.MediaPlayer2.Player Volume '<0.3>'");
    ASSERT_TRUE(device.wait_for_commands(5, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(4), (std::vector<std::string>{"chumby_set_volume", "30"}));
    EXPECT_TRUE(property_becomes("Volume", "<0.29999"));

    // Each change arrived as a signal.
    const auto monitored = [&](const std::string& text) {
        // The monitor writes its output as it goes, so each expected change is polled for, up to
        // 10 seconds.
        return wait_for(
            [&] {
                return read_file(files.path() / "gdbus.stdout").find(text) != std::string::npos;
            },
            10s);
    };
    for (const char* change :
         {"'PlaybackStatus': <'Playing'>", "'PlaybackStatus': <'Stopped'>",
          "'xesam:title': <'Test Artist - First Song'>", "'xesam:artist': <['KLOOP']>",
          "'xesam:artist': <['KTWO']>", "'Volume': <0.29999"}) {
        EXPECT_TRUE(monitored(change)) << change << " not in\n"
                                       << read_file(files.path() / "gdbus.stdout");
    }
    EXPECT_NE(read_file(files.path() / "gdbus.stdout").find("PropertiesChanged"),
              std::string::npos);
}

TEST_F(MediaControlsEndToEndTest, ANoticeForEachNewTitleAndNoneSoonerThanTheGap) {
    FakeNotificationService notifications(bus.address());
    // Title notices are turned on only through the appended configuration line.
    ASSERT_NO_FATAL_FAILURE(start_on_bus("notify_titles = 1\n"));

    choose(kCollege, 2);
    ASSERT_TRUE(wait_for([&] { return notifications.notices().size() == 1; }, 20s))
        << wavelark->output();
    // Another station at once: its title waits out the gap.
    choose(kCollege, 1);
    ASSERT_TRUE(wait_for([&] { return notifications.notices().size() == 2; }, 30s))
        << wavelark->output();
    // A new title on the same station, at its next read.
    second_stream.set_title("Other Artist - Next Song");
    // A title change on the same station is found only at the next periodic read, so the wait
    // covers one kNowPlayingInterval plus margin.
    ASSERT_TRUE(
        wait_for([&] { return notifications.notices().size() == 3; }, kNowPlayingInterval + 20s))
        << wavelark->output();

    const std::vector<FakeNotificationService::Notice> notices = notifications.notices();
    ASSERT_EQ(notices.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Test Artist - First Song", "KLOOP"},
        {"Other Artist - Other Song", "KTWO"},
        {"Other Artist - Next Song", "KTWO"}};
    for (std::size_t i = 0; i < notices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notices[i].app_name, "Wavelark");
        EXPECT_EQ(std::make_pair(notices[i].summary, notices[i].body), expected[i]);
        if (i > 0) {
            // 100 ms of tolerance allows for delivery delay between the program and the fake
            // service.
            EXPECT_GE(notices[i].received - notices[i - 1].received, kTitleNoticeGap - 100ms);
        }
    }
}

// Processes whose parent is this one: what the program left behind is handed here, since this
// process is its subreaper.
std::vector<std::string> children_named(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = read_file(entry.path() / "stat");
        // The name is cut at the last ')', so a process name that itself contains ')' still
        // parses. After the ") " come the state and then the parent pid.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        const std::string name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        for (const std::string& wanted : names) {
            // starts_with allows for names that the kernel has truncated or that have longer
            // variants, such as the at-spi launchers.
            if (parent == ::getpid() && name.starts_with(wanted)) {
                found.push_back(name);
            }
        }
    }
    return found;
}

class NoSessionBusEndToEndTest : public ProgramFixture {
  protected:
    NoSessionBusEndToEndTest()
        : ProgramFixture(directory_of({station_xml("KTEST", "http://127.0.0.1:9/ktest.mp3")})) {
        // Without either variable the program has no session bus it can find.
        environment.unset("DBUS_SESSION_BUS_ADDRESS");
        environment.unset("XDG_RUNTIME_DIR");
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    // Turns the subreaper off again, so later tests in the same process are not affected.
    ~NoSessionBusEndToEndTest() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    ScopedEnvironment environment;
};

TEST_F(NoSessionBusEndToEndTest, OneLineEachTheWindowWorksAndNoBusIsLeftBehind) {
    TestDevice device;
    configure(device.address());
    std::ofstream(program_dir() / "configuration.ini", std::ios::app) << "notify_titles = 1\n";
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();

    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/ktest.mp3"}));
    click(kClose);
    // Closing the window ends the program with exit status 1.
    ASSERT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();

    const std::string output = wavelark->output();
    for (const char* line : {"No desktop media controls: there is no session bus\n",
                             "No title notices: there is no session bus\n"}) {
        const auto at = output.find(line);
        EXPECT_NE(at, std::string::npos) << line << " not in\n" << output;
        // Searching again from just past the first match checks that each message is printed only
        // once.
        EXPECT_EQ(output.find(line, at + 1), std::string::npos) << "twice: " << line;
    }
    // Whatever the toolkit might have started for want of a bus (GLib's autolaunch: a bus
    // daemon, and through it the accessibility bus) would now be this process's child.
    EXPECT_EQ(children_named({"dbus-daemon", "dbus-launch", "at-spi"}), std::vector<std::string>{});
}

}  // namespace
