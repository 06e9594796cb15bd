/*
 * Tests StatusReport, which turns requests sent to and ended by each target (the Chumby or the
 * media player) into a StatusView of light, text, station, song title and level. Most cases replay
 * Steps built by `sent` and `ended` on a fresh report and compare the whole view. Other tests
 * check `window_title` and `status_tooltip`, that control characters in a station name are
 * dropped, and that song titles count only for the playing station. They also check that observers
 * hear every change from many threads, and that ControlActions marks each request it sends.
 */
#include "control/status_report.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/control_actions.h"
#include "settings/settings.h"

namespace {

using Step = std::function<void(StatusReport&)>;

// A request as the description's entry points name it: "volume" with a level, or "play" with
// a station key, "STOP", "Random!" or "tts".
ControlRequest request(const std::string& action, const std::string& parameter) {
    // The level is parsed as a decimal integer, so "80" becomes volume 80. Every case here passes
    // a number.
    if (action == "volume") {
        return ControlRequest::volume(std::stoi(parameter));
    }
    // Three reserved words map to the special choices, and any other text, such as "KEXP" or
    // "Nowhere", becomes a station key.
    return ControlRequest::play(parameter == "STOP"      ? StationChoice::stop()
                                : parameter == "Random!" ? StationChoice::random()
                                : parameter == "tts"     ? StationChoice::spoken_text()
                                                         : StationChoice::station(parameter));
}

// The strings are captured by value, so a Step outlives the case table's temporaries. The request
// is built anew each time the step runs.
Step sent(Mode mode, std::string action, std::string parameter) {
    return [=](StatusReport& status) { status.request_sent(mode, request(action, parameter)); };
}

// The same as `sent`, but the Step ends the request with the outcome given.
Step ended(Mode mode, std::string action, std::string parameter, RequestOutcome outcome) {
    return [=](StatusReport& status) {
        status.request_ended(mode, request(action, parameter), outcome);
    };
}

// This is the name lookup given to each report. Only two keys have names and every other key
// yields "". The "Unlisted" case shows that an empty name makes the report show the key itself.
std::string station_name(const StationChoice& choice) {
    return choice.key == "SomaGroove" ? "Soma Groove" : choice.key == "KEXP" ? "KEXP" : "";
}

constexpr auto chumby = Mode::chumby;
// Mode::winamp is the target that the texts call "the media player".
constexpr auto player = Mode::winamp;
constexpr auto done = RequestOutcome::done;

TEST(StatusReport, ShowsWhatTheLastRequestDidAndWhichStationPlays) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        StatusView expected;
    };
    // Each expected view lists light, text and station, then the song title and the level. The
    // level shows only when the target of the last request has one. Here the Chumby's 80 vanishes
    // after a media player request and returns with the next Chumby request. A failed or
    // unanswered request keeps the station that played, while STOP and spoken text clear it.
    const Case cases[] = {
        {"nothing yet", {}, {StatusLight::idle, "Nothing asked yet", ""}},
        {"a play on its way",
         {sent(chumby, "play", "SomaGroove")},
         {StatusLight::busy, "Asking the Chumby at 10.0.0.5 to play Soma Groove...", ""}},
        {"a play the device took",
         {sent(chumby, "play", "SomaGroove"), ended(chumby, "play", "SomaGroove", done)},
         {StatusLight::done, "Playing Soma Groove on the Chumby at 10.0.0.5", "Soma Groove"}},
        {"an unreachable device keeps the station that played",
         {ended(chumby, "play", "KEXP", done), sent(chumby, "volume", "80"),
          ended(chumby, "volume", "80", RequestOutcome::unreachable)},
         {StatusLight::failed, "The Chumby at 10.0.0.5 did not answer", "KEXP"}},
        {"a command whose connection dropped while it ran",
         {ended(chumby, "play", "KEXP", done), sent(chumby, "volume", "80"),
          ended(chumby, "volume", "80", RequestOutcome::unknown)},
         {StatusLight::failed, "The Chumby at 10.0.0.5 did not say whether it was done", "KEXP"}},
        {"a request that was never sent",
         {sent(chumby, "play", "Nowhere"),
          ended(chumby, "play", "Nowhere", RequestOutcome::not_sent)},
         {StatusLight::failed, "Nothing was sent to the Chumby at 10.0.0.5", ""}},
        {"a volume change",
         {ended(chumby, "volume", "80", done)},
         {StatusLight::done, "The Chumby at 10.0.0.5 is at volume 80", "", "", 80}},
        {"each target has its own level",
         {ended(chumby, "volume", "80", done), ended(player, "play", "KEXP", done)},
         {StatusLight::done, "Playing KEXP in the media player", "KEXP"}},
        {"and keeps it",
         {ended(chumby, "volume", "80", done), ended(player, "play", "KEXP", done),
          ended(chumby, "play", "STOP", done)},
         {StatusLight::done, "Stopped the Chumby at 10.0.0.5", "", "", 80}},
        {"stop ends the station",
         {ended(chumby, "play", "KEXP", done), sent(chumby, "play", "STOP"),
          ended(chumby, "play", "STOP", done)},
         {StatusLight::done, "Stopped the Chumby at 10.0.0.5", ""}},
        {"the random stream",
         {ended(player, "play", "Random!", done)},
         {StatusLight::done, "Playing a random station in the media player", "Random station"}},
        {"an unknown key plays as itself",
         {ended(player, "play", "Unlisted", done)},
         {StatusLight::done, "Playing Unlisted in the media player", "Unlisted"}},
        {"speech is busy until its file plays",
         {ended(player, "play", "KEXP", done), [](StatusReport& s) { s.speech_started(); }},
         {StatusLight::busy, "Speaking...", "KEXP"}},
        {"spoken text replaces the stream",
         {ended(chumby, "play", "KEXP", done), sent(chumby, "play", "tts"),
          ended(chumby, "play", "tts", done)},
         {StatusLight::done, "Speaking on the Chumby at 10.0.0.5", ""}},
        {"an escaped failure",
         {sent(player, "volume", "10"), [](StatusReport& s) { s.request_failed("It broke"); }},
         {StatusLight::failed, "It broke", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh report per case, so no station or level carries over from the case before.
        StatusReport status("10.0.0.5", station_name);
        for (const Step& step : c.steps) {
            step(status);
        }
        // The whole view is compared, so an unexpected station or level fails the case too.
        EXPECT_EQ(status.view(), c.expected);
    }
}

// The title joins song, station and program name with " - ", leaving out the empty parts. The
// tooltip adds a "Now playing:" line only when a song is known. A default-built view yields the
// bare program name and "Nothing asked yet".
TEST(StatusReport, TheTitleAndTooltipNameTheStationPlayingAndItsSong) {
    const struct {
        StatusView view;
        const char* title;
        const char* tooltip;
    } cases[] = {
        {{}, "Wavelark", "Nothing asked yet"},
        {{StatusLight::done, "Playing KEXP", "KEXP"}, "KEXP - Wavelark", "Playing KEXP"},
        {{StatusLight::done, "Playing KEXP", "KEXP", "Artist - Title"},
         "Artist - Title - KEXP - Wavelark",
         "Playing KEXP\nNow playing: Artist - Title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(window_title(c.view), c.title);
        EXPECT_EQ(status_tooltip(c.view), c.tooltip);
    }
}

// The lookup returns the override, zero-width space, isolate and escape byte around and inside
// "KEXP". Both the title and the text must come out without them, while the printable "[2J" after
// the escape stays.
TEST(StatusReport, AHostileStationNameNeitherTurnsNorBreaksTheWindowsName) {
    // A directory names a station with a right-to-left override, a zero-width space, an isolate
    // and a terminal escape.
    StatusReport status("10.0.0.5", [](const StationChoice&) {
        return std::string(
            "\xE2\x80\xAE"
            "KE\xE2\x80\x8B"
            "XP\x1B[2J\xE2\x81\xA6");
    });
    ended(chumby, "play", "KEXP", done)(status);
    EXPECT_EQ(window_title(status.view()), "KEXP[2J - Wavelark");
    EXPECT_EQ(status.view().text, "Playing KEXP[2J on the Chumby at 10.0.0.5");
}

// What the title reader is told, and which of its titles the view takes.
TEST(StatusReport, ASongTitleShowsOnlyForTheStationPlaying) {
    // The playing observer is told the station that now plays (or none) with its shown name. A
    // title given to `now_playing` counts only when its name matches that station's.
    StatusReport status("10.0.0.5", station_name);
    std::vector<std::pair<std::string, std::string>> told;
    status.set_playing_observer(
        [&](const std::optional<StationChoice>& station, const std::string& name) {
            told.emplace_back(station ? station->key : "(none)", name);
        });
    const auto now_playing = [&] { return status.view().now_playing; };

    ended(chumby, "play", "SomaGroove", done)(status);
    // "Soma Groove" is the name `station_name` gives the key "SomaGroove", so this title is taken.
    status.now_playing("Soma Groove", "Artist - Title");
    EXPECT_EQ(now_playing(), "Artist - Title");
    // A late title of another station is not this one's.
    status.now_playing("KEXP", "Elsewhere - Song");
    EXPECT_EQ(now_playing(), "Artist - Title");
    // Nothing else that happens to the target changes what plays.
    ended(chumby, "volume", "80", done)(status);
    // A volume change and an unreachable play both leave SomaGroove playing, so its title stays.
    ended(chumby, "play", "KEXP", RequestOutcome::unreachable)(status);
    EXPECT_EQ(now_playing(), "Artist - Title");

    // A play that ended done on the other target makes KEXP the playing station, and the old title
    // is cleared with it.
    ended(player, "play", "KEXP", done)(status);
    EXPECT_EQ(now_playing(), "");
    // STOP, spoken text and the random stream each end a play with no station whose title could be
    // shown.
    for (const char* parameter : {"STOP", "tts", "Random!"}) {
        ended(chumby, "play", parameter, done)(status);
    }
    using Told = std::vector<std::pair<std::string, std::string>>;
    // There is one entry per play that ended done, five in all. The volume change and the
    // unreachable play told nothing, and each of the last three reports no station with an empty
    // name.
    EXPECT_EQ(told, (Told{{"SomaGroove", "Soma Groove"},
                          {"KEXP", "KEXP"},
                          {"(none)", ""},
                          {"(none)", ""},
                          {"(none)", ""}}));
}

TEST(StatusReport, TellsTheObserverAfterEveryChangeFromAnyThread) {
    StatusReport status("10.0.0.5");
    std::atomic<int> calls{0};
    // The observer reads the view itself, as the window does: that must not deadlock.
    status.set_observer([&] {
        (void)status.view();
        ++calls;
    });
    // Four threads, each doing 100 rounds of a sent and an ended request.
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                status.request_sent(chumby, ControlRequest::volume(50));
                status.request_ended(chumby, ControlRequest::volume(50), done);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // 4 threads × 100 rounds × 2 calls = 800, so each `request_sent` and `request_ended` told the
    // observer exactly once, with none lost between threads.
    EXPECT_EQ(calls, 800);
    // Every thread's last call ended a request done, so the light that remains is done.
    EXPECT_EQ(status.view().light, StatusLight::done);
}

// The control actions mark each request and end it with the outcome its target reports.
TEST(StatusReport, TheControlActionsMarkEachRequest) {
    // Each target lambda records the view at the moment it is called. This shows the busy text was
    // set before the target ran, and the target's report then settles it.
    Settings config;
    set_default_settings(config);
    StatusReport status("10.0.0.5", station_name);
    std::vector<StatusView> seen_by_target;
    bool fail = false;
    RequestOutcome device_outcome = RequestOutcome::done;
    ControlActions actions(
        config,
        ControlTargets{
            .chumby = {.play = {},
                       .set_volume =
                           [&](int, const OutcomeReport& report) {
                               seen_by_target.push_back(status.view());
                               report(device_outcome);
                           }},
            .winamp = {.play =
                           [&](const StationChoice&, const OutcomeReport& report,
                               const StillWanted&) {
                               seen_by_target.push_back(status.view());
                               report(RequestOutcome::done);
                           },
                       .set_volume =
                           [&](int, const OutcomeReport&) {
                               seen_by_target.push_back(status.view());
                               if (fail) {
                                   throw std::runtime_error("no player");
                               }
                           }},
            .speak = [&](std::string) { seen_by_target.push_back(status.view()); },
            .close = [] {},
        },
        &status);

    // Every request goes out on the worker: wait for its report.
    const auto settled = [&](const std::string& text) {
        // Requests run on the worker thread, so this polls every 5 ms for up to 5 s. It returns
        // the text it ended on, so a timeout shows up as a mismatch with the expected text.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (status.view().text != text && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status.view().text;
    };
    // The "mode" setting picks the ControlTargets entry a request goes to: "Chumby" uses `.chumby`
    // and "Winamp" uses `.winamp`.
    config.set("mode", "Chumby");
    actions.on_volume(30);
    EXPECT_EQ(settled("The Chumby at 10.0.0.5 is at volume 30"),
              "The Chumby at 10.0.0.5 is at volume 30");
    // Exactly one target call so far, and it saw the busy text for level 30.
    ASSERT_EQ(seen_by_target.size(), 1u);
    EXPECT_EQ(seen_by_target[0].text, "Setting the Chumby at 10.0.0.5 to volume 30...");
    // The next report carries this outcome, so the second volume change ends as unanswered.
    device_outcome = RequestOutcome::unreachable;
    actions.on_volume(40);
    EXPECT_EQ(settled("The Chumby at 10.0.0.5 did not answer"),
              "The Chumby at 10.0.0.5 did not answer");

    config.set("mode", "Winamp");
    // The key "Soma Groove" has no name in `station_name`, so the view shows the key itself.
    actions.on_station(StationChoice::station("Soma Groove"));
    settled("Playing Soma Groove in the media player");
    // Index 2 is this play's call (0 and 1 were the volume changes), and it ran while the light
    // was busy.
    EXPECT_EQ(seen_by_target.at(2).light, StatusLight::busy);
    EXPECT_EQ(
        status.view(),
        (StatusView{StatusLight::done, "Playing Soma Groove in the media player", "Soma Groove"}));

    fail = true;
    // The volume target now throws without reporting, so the failure text is built from the
    // exception's message.
    actions.on_volume(40);
    settled("Setting the volume failed: no player");
    EXPECT_EQ(status.view().light, StatusLight::failed);
    EXPECT_EQ(status.view().text, "Setting the volume failed: no player");

    // Index 4 is the speak call, after the two volumes, the play and the failed volume. It saw the
    // busy "Speaking..." text.
    actions.on_speak("hello", 0);
    EXPECT_EQ(seen_by_target.at(4).text, "Speaking...");
    // Spoken text ends with no station, as in "spoken text replaces the stream".
    actions.play_spoken_file({});
    EXPECT_EQ(status.view(), (StatusView{StatusLight::done, "Speaking in the media player", ""}));

    // A caption sends nothing and leaves the light alone.
    const StatusView before = status.view();
    // Neither an empty station nor an empty volume sends anything, so the view is unchanged.
    actions.on_station(std::nullopt);
    actions.on_volume(std::nullopt);
    EXPECT_EQ(status.view(), before);
}

// A station choice for the device runs on a worker, whose report the light then shows.
TEST(StatusReport, ADeviceStationChoiceOnAWorkerEndsWithTheDeviceReport) {
    Settings config;
    set_default_settings(config);
    config.set("mode", "Chumby");
    StatusReport status("10.0.0.5", station_name);
    std::atomic<bool> ran{false};
    // Only the Chumby's `play` is given; the other targets stay empty.
    ControlActions actions(
        config,
        ControlTargets{.chumby = {.play =
                                      [&](const StationChoice&, const OutcomeReport& report,
                                          const StillWanted&) {
                                          report(done);
                                          // Set only after `report` has returned, so once `ran` is
                                          // seen the outcome is already in the report.
                                          ran = true;
                                      },
                                  .set_volume = {}},
                       .winamp = {},
                       .speak = {},
                       .close = [] {}},
        &status);
    status.set_observer([] {});
    actions.on_station(StationChoice::station("KEXP"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ran && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ran);
    // "KEXP" is named "KEXP" by `station_name`, and "done" from the device gives the Playing text.
    EXPECT_EQ(status.view().text, "Playing KEXP on the Chumby at 10.0.0.5");
}

}  // namespace
