/*
 * Tests ControlActions, which turns chooser, volume, mode, speech, minimise and close events into
 * calls on the ControlTargets picked by the "mode" setting. The fixture swaps every target for a
 * recorder that appends one line to a thread-safe RequestLog, so tests can wait on the log for
 * work done on worker threads. Tests that need a busy device hold a mutex that a replaced play or
 * set_volume handler locks, so later choices queue behind it and only the last one waiting is
 * sent. Settings start from their defaults, where tests that never set a mode get Chumby lines.
 */
#include "control/control_actions.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/close_sequence.h"
#include "settings/settings.h"
#include "settings/state_file.h"
#include "tests/support/temporary_directory.h"

namespace {

// A choice as the log shows it: the station key the description's entry points take.
std::string logged(const StationChoice& choice) {
    // Stop, random and speech map to fixed words, and a station falls through to its key. The key
    // for "Soma Groove" appears as "SomaGroove" in the expectations below.
    switch (choice.kind) {
        case StationChoice::Kind::stop:
            return "STOP";
        case StationChoice::Kind::random:
            return "Random!";
        case StationChoice::Kind::spoken_text:
            return "tts";
        case StationChoice::Kind::station:
            break;
    }
    return choice.key;
}

// Every request the actions hand on, in arrival order, from any thread.
class RequestLog {
  public:
    void add(std::string request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        // Notifies while still holding the lock, so a waiter in wait_for re-checks the count
        // against the new entry.
        changed_.notify_all();
    }
    // Waits (up to 5 s) until `count` requests have arrived, then returns them all.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups. After 5 seconds the call returns whatever
        // has arrived, so callers compare sizes and fail instead of hanging when a request never
        // comes.
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() >= count; });
        return requests_;
    }
    std::vector<std::string> now() {
        std::lock_guard lock(mutex_);
        // Returns a copy taken under the lock, so the caller can read it while workers keep
        // adding.
        return requests_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
};

class ControlActionsTest : public ::testing::Test {
  protected:
    // The constructor body runs only after every member, actions included, has been constructed,
    // so the defaults are written into config after actions was built from it.
    ControlActionsTest() { set_default_settings(config); }

    // The recorder logs "<name> play <choice>" and reports done at once. It ignores StillWanted,
    // so nothing it does can be superseded.
    PlaybackTarget recording_target(std::string name) {
        return PlaybackTarget{
            .play =
                [this, name](const StationChoice& choice, const OutcomeReport& report,
                             const StillWanted&) {
                    log.add(name + " play " + logged(choice));
                    report(RequestOutcome::done);
                },
            .set_volume =
                [this, name](int level, const OutcomeReport& report) {
                    log.add(name + " volume " + std::to_string(level));
                    report(RequestOutcome::done);
                },
            .set_aside = [this, name] { log.add(name + " set aside"); },
        };
    }

    // Speak and close only log here, so a close in these tests never ends the process.
    ControlTargets recording_targets() {
        return ControlTargets{
            .chumby = recording_target("chumby"),
            .winamp = recording_target("winamp"),
            .speak = [this](std::string message) { log.add("speak " + message); },
            .close = [this] { log.add("close"); },
        };
    }

    TemporaryDirectory directory;
    Settings config;
    RequestLog log;
    // Declared last, so it is destroyed first, before the log and the config that its target
    // lambdas and constructor arguments refer to.
    ControlActions actions{config, recording_targets()};
};

TEST(VolumeEntries, TheCaptionSetsNothingAndEachLevelItsNumber) {
    // The first entry is the caption and sets no level. Every other label is its level after one
    // space, for example 50 shows as " 50".
    EXPECT_EQ(kVolumeEntries.front().level, std::nullopt);
    for (const VolumeEntry& entry : kVolumeEntries) {
        SCOPED_TRACE(entry.label);
        if (entry.level) {
            EXPECT_EQ(" " + std::to_string(*entry.level), entry.label);
        }
    }
}

TEST_F(ControlActionsTest, StationChoicesGoToTheCurrentTarget) {
    config.set("mode", "Winamp");
    // The caption sends nothing; otherwise the first wait below would already see a request before
    // the stop.
    actions.on_station(std::nullopt);
    // One at a time: of quick choices only the last is sent.
    const std::vector<StationChoice> choices = {StationChoice::stop(), StationChoice::random(),
                                                StationChoice::station("Soma Groove")};
    for (std::size_t i = 0; i < choices.size(); ++i) {
        actions.on_station(choices[i]);
        // Waits for each request before making the next choice, so no choice is still queued when
        // a later one replaces it.
        ASSERT_EQ(log.wait_for(i + 1).size(), i + 1);
    }
    EXPECT_EQ(log.now(), (std::vector<std::string>{"winamp play STOP", "winamp play Random!",
                                                   "winamp play SomaGroove"}));

    config.set("mode", "Chumby");
    actions.on_station(std::nullopt);
    actions.on_station(StationChoice::station("WXYZ Campus Radio"));
    const auto requests = log.wait_for(4);
    // Exactly four requests: the caption chosen in Chumby mode added nothing to the three Winamp
    // plays and the one Chumby play.
    ASSERT_EQ(requests.size(), 4u) << "the caption must send nothing";
    EXPECT_EQ(requests.back(), "chumby play WXYZCampusRadio");
}

TEST_F(ControlActionsTest, ChoicesGoOutInOrderAndOnlyTheLastOfThoseWaitingIsSent) {
    std::mutex gate;
    // The test thread holds the gate from here, so the play handler for "One" blocks until the
    // unlock below.
    std::unique_lock closed(gate);
    RequestLog started;
    bool first_still_wanted = true;
    ControlTargets targets = recording_targets();
    targets.chumby.play = [&](const StationChoice& choice, const OutcomeReport&,
                              const StillWanted& still_wanted) {
        started.add(logged(choice));
        if (choice.key == "One") {
            std::lock_guard slow_device(gate);
            // Asked only once the gate opens, after the later choices were made, so "One" is
            // expected to be no longer wanted.
            first_still_wanted = still_wanted();
        }
    };
    ControlActions slow(config, targets);

    slow.on_station(StationChoice::station("One"));
    // Makes sure "One" is already running before the other choices arrive, so those have to wait
    // behind it.
    ASSERT_EQ(started.wait_for(1).size(), 1u);
    // The handlers return while the device is busy; the choices wait behind it.
    slow.on_station(StationChoice::station("Two"));
    slow.on_station(StationChoice::station("Three"));
    slow.on_station(StationChoice::stop());
    closed.unlock();
    // "Two" and "Three" were replaced by the stop while they waited, so only two plays ever start.
    EXPECT_EQ(started.wait_for(2), (std::vector<std::string>{"One", "STOP"}));
    EXPECT_FALSE(first_still_wanted) << "a later choice supersedes the one still running";
}

TEST_F(ControlActionsTest, VolumeChoicesSendLevelsButNotTheCaption) {
    actions.on_volume(std::nullopt);
    // Level 0 is a real level and not the caption, so it is sent to Chumby, the default mode.
    actions.on_volume(0);
    // The device's volume is set on a worker.
    ASSERT_EQ(log.wait_for(1).size(), 1u);
    config.set("mode", "Winamp");
    actions.on_volume(100);
    actions.on_volume(std::nullopt);
    // The caption chosen at the end adds nothing after the Winamp volume.
    EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"chumby volume 0", "winamp volume 100"}));
}

TEST_F(ControlActionsTest, UnknownModeSendsNothing) {
    // Mode names are matched with exact case: "chumby" is neither known mode, so neither target
    // receives anything.
    config.set("mode", "chumby");
    actions.on_station(StationChoice::random());
    actions.on_volume(50);
    EXPECT_TRUE(log.now().empty());
}

TEST_F(ControlActionsTest, ModeChooserSwitchesTheTarget) {
    // The cases run in sequence and each expected mode follows from the one before. "Neither" and
    // "" leave the mode unchanged, so only three of the five choices switch the target.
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
        EXPECT_EQ(config.text("mode"), c.mode);
    }
    actions.on_volume(30);
    // The target left behind is set aside, once for each change.
    EXPECT_EQ(log.wait_for(4), (std::vector<std::string>{"chumby set aside", "winamp set aside",
                                                         "chumby set aside", "winamp volume 30"}));
}

TEST_F(ControlActionsTest, SpeakingStoresTheVoiceAndSpeaksEvenAnEmptyMessage) {
    actions.on_speak("Hello there", 2);
    // The voice is stored as a 64-bit integer setting.
    EXPECT_EQ(config.get("voice_number"), SettingValue(std::int64_t{2}));
    actions.on_speak("", 5);
    EXPECT_EQ(config.get("voice_number"), SettingValue(std::int64_t{5}));
    // No selection in the voice chooser keeps the remembered voice.
    actions.on_speak("again", -1);
    EXPECT_EQ(config.get("voice_number"), SettingValue(std::int64_t{5}));
    // Checked with now(), without waiting, so every speak call has reached the target by the time
    // on_speak returns, the empty message included.
    EXPECT_EQ(log.now(), (std::vector<std::string>{"speak Hello there", "speak ", "speak again"}));
}

TEST_F(ControlActionsTest, TheSpokenFileGoesToTheTargetOfTheModeWhenItIsReady) {
    // play_spoken_file is then called directly three times, each after a mode change, and the mode
    // at the moment of each call picks the target.
    actions.on_speak("hello", 0);
    // The mode changed during the synthesis: the mode now decides.
    config.set("mode", "Winamp");
    actions.play_spoken_file({});
    config.set("mode", "Chumby");
    actions.play_spoken_file({});
    config.set("mode", "neither");
    ::testing::internal::CaptureStdout();
    // In an unknown mode the speech is not played, and one explanatory line is written to stdout.
    actions.play_spoken_file({});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "The speech was not played: mode \"neither\" is neither Chumby nor Winamp\n");
    EXPECT_EQ(log.now(),
              (std::vector<std::string>{"speak hello", "winamp play tts", "chumby play tts"}));
}

TEST_F(ControlActionsTest, VolumeForTheDeviceRunsInOrderAndOnlyTheLastOfAQueueIsSent) {
    std::mutex gate;
    std::unique_lock closed(gate);
    ControlTargets targets = recording_targets();
    // The replaced handler logs first and then blocks only for level 10, which keeps the device
    // busy while the next levels arrive.
    targets.chumby.set_volume = [&](int level, const OutcomeReport&) {
        log.add("chumby volume " + std::to_string(level));
        if (level == 10) {
            std::lock_guard slow_device(gate);
        }
    };
    ControlActions slow(config, targets);
    slow.on_volume(10);
    ASSERT_EQ(log.wait_for(1).size(), 1u);
    // The handler returned while the device is busy; these wait behind it.
    for (const int level : {20, 30, 40}) {
        // 20 and 30 are replaced by 40 while they wait behind 10.
        slow.on_volume(level);
    }
    closed.unlock();
    EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"chumby volume 10", "chumby volume 40"}));
    // In order: once a later change has come, none of the replaced ones can.
    slow.on_volume(50);
    EXPECT_EQ(log.wait_for(3), (std::vector<std::string>{"chumby volume 10", "chumby volume 40",
                                                         "chumby volume 50"}));
}

TEST_F(ControlActionsTest, AFailingTargetAbandonsOnlyThatAction) {
    ControlTargets targets = recording_targets();
    // A generic lambda that throws whatever arguments it is given. Aggregate initialisation fills
    // play and set_volume with it and leaves set_aside empty.
    const auto fail = [](auto&&...) { throw std::runtime_error("no target"); };
    targets.winamp = {fail, fail};
    targets.chumby = {fail, fail};
    ControlActions failing(config, targets);
    failing.on_volume(20);
    failing.on_station(StationChoice::random());
    config.set("mode", "Winamp");
    failing.on_station(StationChoice::random());
    failing.on_speak("still here", 0);
    // The throws from the volume call and from both plays, in each mode, do not stop the speech
    // that comes after them.
    EXPECT_EQ(log.wait_for(1), std::vector<std::string>{"speak still here"});
}

TEST_F(ControlActionsTest, MinimiseWritesMin) {
    ::testing::internal::CaptureStdout();
    // Minimising writes "min" to stdout.
    actions.on_minimize();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "min\n");
}

TEST_F(ControlActionsTest, CloseWritesTheChosenSettingsAndExitsWithStatusOne) {
#ifdef WAVELARK_WINDOWS
    GTEST_SKIP() << "a Windows death test reruns the case in a new process, with its own folder";
#endif
    ProcessServices processes;
    ControlTargets targets = recording_targets();
    // This close target runs the real close sequence and writes the state file into the temporary
    // directory.
    targets.close = [&] { run_close_sequence(config, processes, directory.path()); };
    ControlActions closing(config, targets);
    // The mode and the voice are set through the actions, so they must reach the saved file.
    closing.on_mode("Winamp");
    closing.on_speak("hi", 3);

    // EXPECT_EXIT runs on_close in a child process and expects exit status 1. The empty pattern
    // accepts any stderr, and the parent then reads the file the child wrote.
    EXPECT_EXIT(closing.on_close(), ::testing::ExitedWithCode(1), "");
    const auto saved = decode_state_file(directory.read(kStateFileName));
    // ASSERT stops the test here if decoding failed, so the at calls below never see an empty
    // result.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("mode"), SettingValue(std::string("Winamp")));
    EXPECT_EQ(saved->at("voice_number"), SettingValue(std::int64_t{3}));
}

}  // namespace
