/*
 * Tests ControlActions, which turns chooser labels and button presses into requests for one of two
 * targets picked by the mode setting. It also tests station_key and volume_level, which turn
 * labels into what is sent. The fixture's targets only record requests in a RequestLog, which
 * locks every add because device requests can arrive from another thread. Tests read the log with
 * now() when they expect requests to be there already, and with wait_for() when requests may still
 * be on the way.
 */
#include "ui/control_actions.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/close_sequence.h"
#include "app/state_file.h"
#include "tests/support/temporary_directory.h"

namespace {

// Every request the actions hand on, in arrival order, from any thread.
class RequestLog {
  public:
    // Waking every waiter lets each one recheck its count under the lock.
    void add(std::string request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }
    // Waits (up to 5 s) until `count` requests have arrived, then returns them all.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // On timeout it returns whatever has arrived, so callers check the size rather than trust
        // the wait.
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() >= count; });
        return requests_;
    }
    std::vector<std::string> now() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
};

class ControlActionsTest : public ::testing::Test {
  protected:
    ControlActionsTest() {
        // The defaults leave the device target selected, which the tests that never set a mode
        // rely on. Pointing program_dir at the temporary directory keeps the close test's state
        // file there.
        set_default_settings(ctx.config);
        ctx.program_dir = directory.path();
    }

    ControlTargets recording_targets() {
        return ControlTargets{
            .chumby =
                [this](std::string_view action, std::string_view parameter) {
                    log.add("chumby " + std::string(action) + " " + std::string(parameter));
                },
            .winamp =
                [this](std::string_view action, std::string_view parameter) {
                    log.add("winamp " + std::string(action) + " " + std::string(parameter));
                },
            .speak = [this](std::string message) { log.add("speak " + message); },
            .close = [this] { log.add("close"); },
        };
    }

    TemporaryDirectory directory;
    AppContext ctx;
    RequestLog log;
    // Declared after ctx and log, so both are built before the actions that use them.
    ControlActions actions{ctx, recording_targets()};
};

// Captions give no key and a blank label gives STOP. Otherwise the text before the first " - " is
// kept with its spaces removed, so "Left - Right - 91.5" gives Left while the hyphen in
// "Band-Width" stays. Captions match exactly, so lower-case "all stations" becomes a key.
TEST(StationKey, TurnsChooserEntriesIntoKeys) {
    const struct {
        std::string label;
        std::optional<std::string> key;
    } cases[] = {
        {"All Stations", std::nullopt},
        {"College Stations", std::nullopt},
        {"Community Stations", std::nullopt},
        {"Internet Stations", std::nullopt},
        {" ", "STOP"},
        {"Random!", "Random!"},
        {"STOP", "STOP"},
        {"WXYZ Campus Radio - 88.1 FM", "WXYZCampusRadio"},
        {"Left - Right - 91.5", "Left"},
        {"Soma Groove - Internet", "SomaGroove"},
        {"Soma Groove", "SomaGroove"},
        {"  Spaced  Out  ", "SpacedOut"},
        {"Band-Width - 90.1", "Band-Width"},
        {"all stations", "allstations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("label \"" + c.label + "\"");
        EXPECT_EQ(station_key(c.label), c.key);
    }
}

TEST(VolumeLevel, GivesDigitsAndIgnoresTheCaption) {
    const struct {
        std::string label;
        std::optional<std::string> level;
    } cases[] = {
        {" Vol", std::nullopt}, {"Vol", std::nullopt}, {" 100", "100"},
        {" 90", "90"},          {" 10", "10"},         {" 0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("label \"" + c.label + "\"");
        EXPECT_EQ(volume_level(c.label), c.level);
    }
}

// In the player mode the caption sends nothing and the blank entry goes out as play STOP.
TEST_F(ControlActionsTest, StationChoicesGoToTheCurrentTarget) {
    ctx.config.set("mode", "Winamp");
    actions.on_station("All Stations");
    actions.on_station(" ");
    actions.on_station("Random!");
    actions.on_station("Soma Groove - Internet");
    EXPECT_EQ(log.now(), (std::vector<std::string>{"winamp play STOP", "winamp play Random!",
                                                   "winamp play SomaGroove"}));

    ctx.config.set("mode", "Chumby");
    actions.on_station("College Stations");
    actions.on_station("WXYZ Campus Radio - 88.1");
    // Device requests may arrive later, so this waits for four rather than reading the log at
    // once.
    const auto requests = log.wait_for(4);
    // Exactly four shows that the College caption added nothing.
    ASSERT_EQ(requests.size(), 4u) << "the caption must send nothing";
    EXPECT_EQ(requests.back(), "chumby play WXYZCampusRadio");
}

// The test holds gate, so each device call blocks after recording its start. Both starting while
// neither has finished shows that each choice returned without waiting, and that the two calls run
// side by side.
TEST_F(ControlActionsTest, StationChoiceInChumbyModeDoesNotWaitForTheDevice) {
    std::mutex gate;
    std::unique_lock closed(gate);
    RequestLog started, finished;
    ControlTargets targets = recording_targets();
    targets.chumby = [&](std::string_view, std::string_view parameter) {
        started.add(std::string(parameter));
        { std::lock_guard wait_for_test(gate); }
        finished.add(std::string(parameter));
    };
    ControlActions blocking(ctx, targets);

    blocking.on_station("One - 1");
    blocking.on_station("Two - 2");
    // Both device commands run while neither may end: the choices did not wait for them.
    EXPECT_EQ(started.wait_for(2).size(), 2u);
    EXPECT_TRUE(finished.now().empty());
    // Releasing gate lets both blocked calls finish.
    closed.unlock();
    EXPECT_EQ(finished.wait_for(2).size(), 2u);
}

TEST_F(ControlActionsTest, VolumeChoicesSendLevelsButNotTheCaption) {
    // Under the default mode these go to the device target; the caption is dropped in either mode.
    actions.on_volume(" Vol");
    actions.on_volume(" 0");
    ctx.config.set("mode", "Winamp");
    actions.on_volume(" 100");
    actions.on_volume(" Vol");
    EXPECT_EQ(log.now(), (std::vector<std::string>{"chumby volume 0", "winamp volume 100"}));
}

TEST_F(ControlActionsTest, UnknownModeSendsNothing) {
    // Mode names match exactly, so lower case selects neither target and nothing is sent.
    ctx.config.set("mode", "chumby");
    actions.on_station("Random!");
    actions.on_volume(" 50");
    EXPECT_TRUE(log.now().empty());
}

TEST_F(ControlActionsTest, ModeChooserSwitchesTheTarget) {
    const struct {
        std::string choice;
        std::string mode;
    } cases[] = {{"Winamp", "Winamp"},
                 {"Chumby", "Chumby"},
                 {"Neither", "Chumby"},
                 {"Winamp", "Winamp"},
                 {"", "Winamp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("choice \"" + c.choice + "\"");
        actions.on_mode(c.choice);
        EXPECT_EQ(ctx.config.text("mode"), c.mode);
    }
    // The last mode set decides where the volume goes.
    actions.on_volume(" 30");
    EXPECT_EQ(log.now(), std::vector<std::string>{"winamp volume 30"});
}

TEST_F(ControlActionsTest, SpeakingStoresTheVoiceAndSpeaksEvenAnEmptyMessage) {
    // The voice is stored as an integer setting. -1 means no selection and keeps the stored voice,
    // and an empty message is still spoken.
    actions.on_speak("Hello there", 2);
    EXPECT_EQ(ctx.config.get("voice_number"), SettingValue(std::int64_t{2}));
    actions.on_speak("", 5);
    EXPECT_EQ(ctx.config.get("voice_number"), SettingValue(std::int64_t{5}));
    // No selection in the voice chooser keeps the remembered voice.
    actions.on_speak("again", -1);
    EXPECT_EQ(ctx.config.get("voice_number"), SettingValue(std::int64_t{5}));
    EXPECT_EQ(log.now(), (std::vector<std::string>{"speak Hello there", "speak ", "speak again"}));
}

// Each throwing target loses only its own request, so speech still arrives after a failing volume
// and two failing station choices. wait_for is used because the device failures may happen on
// another thread.
TEST_F(ControlActionsTest, AFailingTargetAbandonsOnlyThatAction) {
    ControlTargets targets = recording_targets();
    targets.winamp = [](std::string_view, std::string_view) {
        throw std::runtime_error("no player");
    };
    targets.chumby = [](std::string_view, std::string_view) { throw std::runtime_error("no ssh"); };
    ControlActions failing(ctx, targets);
    failing.on_volume(" 20");
    failing.on_station("Random!");
    ctx.config.set("mode", "Winamp");
    failing.on_station("Random!");
    failing.on_speak("still here", 0);
    EXPECT_EQ(log.wait_for(1), std::vector<std::string>{"speak still here"});
}

TEST_F(ControlActionsTest, MinimiseWritesMin) {
    ::testing::internal::CaptureStdout();
    actions.on_minimize();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "min\n");
}

TEST_F(ControlActionsTest, CloseWritesTheChosenSettingsAndExitsWithStatusOne) {
#ifdef WAVELARK_WINDOWS
    // A Windows death test reruns the case in a new process with its own folder, so the state file
    // would not be where this process reads it.
    GTEST_SKIP() << "a Windows death test reruns the case in a new process, with its own folder";
#endif
    ProcessServices processes;
    ControlTargets targets = recording_targets();
    // The close target runs the real close sequence, which writes the settings to program_dir and
    // then exits.
    targets.close = [&] { run_close_sequence(ctx.config, processes, ctx.program_dir); };
    ControlActions closing(ctx, targets);
    closing.on_mode("Winamp");
    closing.on_speak("hi", 3);

    // The empty pattern accepts any standard error output. The file is read only after the exiting
    // child has written it.
    EXPECT_EXIT(closing.on_close(), ::testing::ExitedWithCode(1), "");
    const auto saved = decode_state_file(directory.read(kStateFileName));
    ASSERT_TRUE(saved);
    // Both settings chosen before closing must appear in the saved file.
    EXPECT_EQ(saved->at("mode"), SettingValue(std::string("Winamp")));
    EXPECT_EQ(saved->at("voice_number"), SettingValue(std::int64_t{3}));
}

}  // namespace
