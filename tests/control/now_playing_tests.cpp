/*
 * Tests NowPlaying: while a station plays, it reads the title from the station's stream at an
 * interval and reports each station and title through a callback. It also opens no connection
 * while its enabled predicate is false, and reports an empty station and title after stopped().
 * Each test plays against a local TestStreamServer with a short interval. It checks what was
 * reported and how many connections the server saw. Reports are kept in a vector behind a mutex,
 * so the test thread can read them while the worker adds more.
 */
#include "control/now_playing.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "settings/settings.h"
#include "targets/playlist_address.h"
#include "tests/support/test_stream_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// Short, so several reads fit into one test's waits.
constexpr auto kTestInterval = 200ms;

struct Report {
    std::string station;
    std::string title;
    bool operator==(const Report&) const = default;
};

// A worker whose reports are kept for the test to look at.
class NowPlayingTest : public testing::Test {
  protected:
    std::vector<Report> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Waits until the latest report matches; earlier reports do not count, so a title that changes
    // is followed by waiting for the newest one.
    bool reported(const Report& report) {
        return wait_for([&] {
            const auto all = reports();
            return !all.empty() && all.back() == report;
        });
    }
    // Lets several of the test's intervals pass, as a second worker with a stream of its own
    // measures them: once it has read three times, any read due here would have come too.
    static void let_intervals_pass() {
        TestStreamServer clock_stream;
        NowPlaying clock{[] { return true; }, [](const std::string&, const std::string&) {},
                         kTestInterval};
        clock.playing("KCLOCK", clock_stream.address());
        // Three reads on the clock stream span at least two intervals after its first read, long
        // enough for any read due on the stream under test.
        EXPECT_TRUE(wait_for([&] { return clock_stream.connections() >= 3; }));
    }

    Settings config_;
    std::mutex mutex_;
    std::vector<Report> reports_;
    // Reads config_ at each call, so a test can switch the setting off or on while the worker
    // runs.
    NowPlaying now_playing_{[this] { return now_playing_enabled(config_); },
                            [this](const std::string& station, const std::string& title) {
                                std::lock_guard lock(mutex_);
                                reports_.push_back({station, title});
                            },
                            kTestInterval};
};

// Only a zero, false, or text such as "0", "off" or "No" turns it off. An absent setting and
// unknown text such as "maybe" leave it on.
TEST(NowPlayingEnabled, IsOnUnlessTheSettingIsZero) {
    const struct {
        std::optional<SettingValue> value;
        bool enabled;
    } cases[] = {
        {std::nullopt, true},       {std::string("1"), true},
        {std::int64_t{1}, true},    {std::string("yes"), true},
        {std::string("0"), false},  {std::string("off"), false},
        {std::string("No"), false}, {std::string("maybe"), true},
        {std::int64_t{0}, false},   {false, false},
    };
    for (const auto& c : cases) {
        Settings config;
        if (c.value) {
            config.set("now_playing", *c.value);
        }
        SCOPED_TRACE(c.value ? setting_text(*c.value) : "(absent)");
        EXPECT_EQ(now_playing_enabled(config), c.enabled);
    }
}

TEST_F(NowPlayingTest, FollowsTheTitleWhilePlayingAndStopsAskingAtStop) {
    TestStreamServer server;
    now_playing_.playing("KLBK", server.address());
    EXPECT_TRUE(reported({"KLBK", "Test Artist - First Song"}));
    server.set_title("Test Artist - Second Song");
    EXPECT_TRUE(reported({"KLBK", "Test Artist - Second Song"}));
    // Each read hangs up: no connection stays open between reads.
    EXPECT_TRUE(wait_for([&] { return server.open_connections() == 0; }));

    now_playing_.stopped();
    // A stop is reported as an empty station and title.
    EXPECT_TRUE(reported({"", ""}));
    EXPECT_TRUE(wait_for([&] { return server.open_connections() == 0; }));
    const int connections_at_stop = server.connections();
    let_intervals_pass();
    // No read opened after the stop, even after several intervals.
    EXPECT_EQ(server.connections(), connections_at_stop);
}

TEST_F(NowPlayingTest, APlaylistStationsTitleComesFromTheStreamTheDeviceIsGiven) {
    TestStreamServer server;
    server.set_title("Playlist Artist - Song");
    // The device is given the playlist's first stream; the title is in that stream, not in the
    // playlist (which announces no metadata).
    int fetches = 0;
    // Counts playlist fetches and serves a one-entry PLS that points at the test server.
    PlaylistAddresses addresses([&](const std::string&) {
        ++fetches;
        return "[playlist]\nNumberOfEntries=1\nFile1=" + server.address() + "\n";
    });
    const std::string playlist = "http://127.0.0.1:9/listen.pls";
    // This first resolution is the only fetch; the check after playing shows that the worker
    // reused it.
    ASSERT_EQ(addresses.for_device(playlist), server.address());
    NowPlaying following{[] { return true; },
                         [this](const std::string& station, const std::string& title) {
                             std::lock_guard lock(mutex_);
                             reports_.push_back({station, title});
                         },
                         kTestInterval,
                         [&](const std::string& address) { return addresses.for_device(address); }};
    following.playing("KPLS", playlist);
    EXPECT_TRUE(reported({"KPLS", "Playlist Artist - Song"}));
    // The stream the device was given is kept: reading the title fetched the playlist no more.
    EXPECT_EQ(fetches, 1);
}

TEST_F(NowPlayingTest, AStreamWithoutMetadataIsAskedOnce) {
    // The server announces no metadata interval, so there is no title to follow.
    TestStreamServer server({.announced_interval = std::nullopt});
    now_playing_.playing("KQUIET", server.address());
    EXPECT_TRUE(reported({"KQUIET", ""}));
    let_intervals_pass();
    // After the one empty title, the worker stops asking that stream.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(reports(), (std::vector<Report>{{"KQUIET", ""}}));

    // Starting it again asks again, once.
    now_playing_.playing("KQUIET", server.address());
    let_intervals_pass();
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(NowPlayingTest, ANewStationDropsTheOldOnesTitle) {
    // Sends its bytes slowly, so its read is still open when the next station starts.
    TestStreamServer slow({.drip = 20ms});
    TestStreamServer fast;
    fast.set_title("Fast Artist - Song");
    now_playing_.playing("KSLOW", slow.address());
    EXPECT_TRUE(wait_for([&] { return slow.connections() == 1; }));
    now_playing_.playing("KFAST", fast.address());
    EXPECT_TRUE(reported({"KFAST", "Fast Artist - Song"}));
    // The slow read was given up, not waited for.
    EXPECT_TRUE(wait_for([&] { return slow.open_connections() == 0; }, 2s));
    for (const Report& report : reports()) {
        // A title read from the slow stream must never be reported once KFAST plays, nor under
        // KSLOW.
        EXPECT_TRUE(report.station != "KSLOW" || report.title.empty());
    }
}

TEST_F(NowPlayingTest, TheSettingOffOpensNoConnection) {
    // Switched off: the station is still reported, with no title, but no connection is made.
    config_.set("now_playing", std::string("0"));
    TestStreamServer server;
    now_playing_.playing("KLBK", server.address());
    let_intervals_pass();
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(reports(), (std::vector<Report>{{"KLBK", ""}}));

    config_.set("now_playing", std::string("1"));
    // Turning the setting back on resumes reading without a new playing call.
    EXPECT_TRUE(reported({"KLBK", "Test Artist - First Song"}));
}

TEST(NowPlaying, EndsAReadInProgressWhenDestroyed) {
    TestStreamServer server({.drip = 50ms});
    auto now_playing = std::make_unique<NowPlaying>(
        [] { return true; }, [](const std::string&, const std::string&) {}, kTestInterval);
    now_playing->playing("KDRIP", server.address());
    ASSERT_TRUE(wait_for([&] { return server.open_connections() == 1; }));
    // Destroying the worker mid-read must close the connection, not wait for the dripping stream
    // to finish.
    now_playing.reset();
    EXPECT_TRUE(wait_for([&] { return server.open_connections() == 0; }, 2s));
}

}  // namespace
