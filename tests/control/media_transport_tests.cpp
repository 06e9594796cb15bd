// What the desktop's media controls do, with a recording target in place of the player: each
// station goes out as the same choice in a chooser would.
#include "control/media_transport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/state_file.h"

namespace {

using namespace std::chrono_literals;

// Every request the target was given, as "KEY", "STOP" or "volume LEVEL".
class Requests {
  public:
    void add(std::string request) {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return requests_.size() >= count; });
        return requests_;
    }
    // Waits until the last request is `request`; returns whether it came.
    bool wait_for_last(const std::string& request) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s,
                                 [&] { return !requests_.empty() && requests_.back() == request; });
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return requests_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
};

RememberedStation station(const std::string& name) {
    return {name, "college", "88.1", "http://127.0.0.1:9/" + station_key_for_name(name)};
}

class MediaTransportTest : public ::testing::Test {
  protected:
    MediaTransportTest() {
        set_default_settings(config);
        config.set("mode", "Winamp");
        status.set_playing_observer([this](const std::optional<StationChoice>& station,
                                           const std::string&) { menu.station_playing(station); });
    }

    // Presses the keys in `steps` and returns the requests they sent (each waits for the one
    // before it to go out).
    std::vector<std::string> press(const std::vector<void (MediaTransport::*)()>& steps) {
        const std::size_t before = requests.count();
        std::vector<std::string> sent;
        for (std::size_t pressed = 1; pressed <= steps.size(); ++pressed) {
            (transport.*steps[pressed - 1])();
            sent = requests.wait_for(before + pressed);
        }
        return {sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()};
    }

    // A station chosen in a chooser, once it has gone out.
    void choose(const std::string& name) {
        const std::size_t before = requests.count();
        actions.on_station(choice_for(streams, station(name)));
        requests.wait_for(before + 1);
    }

    Settings config;
    Requests requests;
    StreamLookup streams{{{{"station_name", "KTEST"},
                           {"genre", "college"},
                           {"frequency", "88.1"},
                           {"stream_url", "http://127.0.0.1:9/KTEST"}},
                          {{"station_name", "Other One"},
                           {"genre", "college"},
                           {"frequency", "88.1"},
                           {"stream_url", "http://127.0.0.1:9/OtherOne"}},
                          {{"station_name", "Third"},
                           {"genre", "college"},
                           {"frequency", "88.1"},
                           {"stream_url", "http://127.0.0.1:9/Third"}}},
                         *parse_directory_server("http://127.0.0.1:8731")};
    StatusReport status{
        "127.0.0.2", [this](const StationChoice& choice) { return streams.station_name(choice); }};
    PlaybackTarget target = noting_plays(
        {.play =
             [this](const StationChoice& choice, const OutcomeReport& report, const StillWanted&) {
                 // Told first, so that a request seen here is on the status already.
                 report(RequestOutcome::done);
                 requests.add(choice.kind == StationChoice::Kind::stop ? "STOP" : choice.key);
             },
         .set_volume =
             [this](int level, const OutcomeReport& report) {
                 report(RequestOutcome::done);
                 requests.add("volume " + std::to_string(level));
             }},
        [this](const StationChoice& choice) { menu.choice_sent(choice); });
    ControlActions actions{
        config,
        {.chumby = target, .winamp = target, .speak = [](std::string) {}, .close = [] {}},
        &status};
    Favourites favourites;
    PlayHistory history;
    SleepTimer sleep_timer{[] {}, [] { return std::string("the player"); }};
    ProgramMenu menu{actions, streams, favourites, history, sleep_timer};
    MediaTransport transport{actions, menu, streams};
};

TEST(VolumeChooserLevelTest, TakesTheNearestStepOfTheChooser) {
    const std::vector<std::pair<int, int>> cases = {{30, 30}, {34, 30},  {35, 40},   {0, 0},
                                                    {4, 0},   {5, 10},   {100, 100}, {96, 100},
                                                    {-20, 0}, {250, 100}};
    for (const auto& [percent, level] : cases) {
        EXPECT_EQ(volume_chooser_level(percent), level) << percent;
    }
}

TEST_F(MediaTransportTest, PlayPlaysTheLastStationAgainAndStopStopsIt) {
    // Nothing played and no favourites: nothing to play, and one line says so.
    ::testing::internal::CaptureStdout();
    transport.play();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Nothing to play yet: choose a station first\n");
    EXPECT_EQ(requests.count(), 0u);

    choose("Other One");
    EXPECT_EQ(press({&MediaTransport::stop, &MediaTransport::play}),
              (std::vector<std::string>{"STOP", "OtherOne"}));
    // Play while a station plays changes nothing; PlayPause toggles; Pause is Stop.
    transport.play();
    EXPECT_EQ(press({&MediaTransport::play_pause, &MediaTransport::play_pause}),
              (std::vector<std::string>{"STOP", "OtherOne"}));
    EXPECT_EQ(press({&MediaTransport::stop}), std::vector<std::string>{"STOP"});
    EXPECT_EQ(requests.count(), 6u);
}

TEST_F(MediaTransportTest, PlayWithNothingPlayedYetPlaysTheFirstFavourite) {
    favourites.add(station("Third"));
    favourites.add(station("KTEST"));
    EXPECT_EQ(press({&MediaTransport::play}), std::vector<std::string>{"Third"});
}

TEST_F(MediaTransportTest, NextAndPreviousStepThroughTheFavouritesGoingRound) {
    favourites.add(station("KTEST"));
    favourites.add(station("Other One"));
    favourites.add(station("Third"));
    // From no station, or one that is no favourite: the first, or the last.
    EXPECT_EQ(press({&MediaTransport::next}), std::vector<std::string>{"KTEST"});
    choose("KTEST");
    EXPECT_EQ(press({&MediaTransport::stop, &MediaTransport::previous}),
              (std::vector<std::string>{"STOP", "Third"}));
    EXPECT_EQ(press({&MediaTransport::next, &MediaTransport::next, &MediaTransport::next,
                     &MediaTransport::previous}),
              (std::vector<std::string>{"KTEST", "OtherOne", "Third", "OtherOne"}));
    // From a station chosen in a chooser.
    choose("KTEST");
    EXPECT_EQ(press({&MediaTransport::next}), std::vector<std::string>{"OtherOne"});
}

TEST_F(MediaTransportTest, WithoutFavouritesTheyStepThroughTheRecentlyPlayed) {
    ::testing::internal::CaptureStdout();
    transport.next();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "No favourites or recently played stations to step through\n");
    choose("Third");
    choose("Other One");
    choose("KTEST");
    // Newest first: KTEST, Other One, Third. Each step plays one, which goes to the front of
    // the live list; the steps keep the order they began with.
    EXPECT_EQ(press({&MediaTransport::next, &MediaTransport::next, &MediaTransport::next}),
              (std::vector<std::string>{"OtherOne", "Third", "KTEST"}));
    EXPECT_EQ(press({&MediaTransport::previous}), std::vector<std::string>{"Third"});
}

TEST_F(MediaTransportTest, TwoQuickStepsGoTwoStations) {
    favourites.add(station("KTEST"));
    favourites.add(station("Other One"));
    favourites.add(station("Third"));
    choose("KTEST");
    // The second key comes before the first one's station has been reported playing.
    transport.next();
    transport.next();
    // The worker may send both, or the second in the first one's place.
    EXPECT_TRUE(requests.wait_for_last("Third"));
}

TEST_F(MediaTransportTest, SetVolumeSendsTheChoosersLevel) {
    EXPECT_EQ(requests.count(), 0u);
    transport.set_volume(33);
    EXPECT_EQ(requests.wait_for(1), std::vector<std::string>{"volume 30"});
    EXPECT_EQ(status.view().volume, 30);
}

}  // namespace
