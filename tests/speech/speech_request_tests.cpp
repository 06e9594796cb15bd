/*
 * Tests SpeechRequests end to end with a fake synthesiser that writes "<voice>:<text>" instead of
 * sound. The play callback records the mode, path and file bytes at the moment it is called. The
 * tests check several things: requests never overlap and run in order, and play uses the mode
 * current after synthesis rather than when the request was made. A failed request leaves the
 * previous output.wav and does not stop later ones. The real synthesiser's file can be fetched
 * through a FileServer. A final test checks that an abandoned SpeechQueue ticket does not block
 * later tickets.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "settings/mode.h"
#include "speech/file_server.h"
#include "speech/speech_queue.h"
#include "speech/speech_request.h"
#include "speech/synthesiser.h"
#include "tests/speech/wav_check.h"
#include "tests/support/temporary_directory.h"

namespace {

// Writes "<voice>:<text>" as the "sound", slowly enough that overlapping requests would show,
// and records how many requests were inside it at once.
class FakeSynthesiser : public Synthesiser {
  public:
    std::vector<std::string> voice_names() override { return {"alpha", "beta"}; }
    void select_voice(const std::string& name) override { voice_ = name; }
    void set_volume(int volume) override { volume_ = volume; }
    void speak_to_wav(const std::string& text, const std::filesystem::path& path) override {
        // inside_ counts calls in progress and most_inside_ keeps the highest count seen, so a
        // test can prove requests never overlapped.
        const int inside = ++inside_;
        most_inside_ = std::max(most_inside_.load(), inside);
        // The sleep widens the window in which a second, overlapping request would raise inside_
        // to 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The hook runs mid-synthesis, before anything is written, so a test can change the mode
        // or settings at that point.
        if (during_synthesis)
            during_synthesis();
        {
            std::lock_guard lock(mutex_);
            spoken_.push_back(text);
        }
        std::ofstream out(path, std::ios::binary);
        // The "fail" text writes a partial file and then throws. Because the tests expect
        // output.wav to still hold its previous bytes, these half-written bytes must never reach
        // it.
        if (text == "fail") {
            out << "half a fi";
            --inside_;
            throw std::runtime_error("the engine broke");
        }
        out << voice_ << ":" << text;
        out.close();
        --inside_;
        // The stream state is checked after close, so a path inside a missing directory throws
        // "cannot write ...".
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    std::function<void()> during_synthesis;
    int volume() const { return volume_; }
    int most_inside() const { return most_inside_; }
    std::vector<std::string> spoken() {
        std::lock_guard lock(mutex_);
        return spoken_;
    }

  private:
    std::string voice_;
    // -1 means set_volume was never called, which keeps a volume of 0 or 100 distinguishable from
    // no call at all.
    std::atomic<int> volume_{-1};
    std::atomic<int> inside_{0};
    std::atomic<int> most_inside_{0};
    std::mutex mutex_;
    std::vector<std::string> spoken_;
};

// One call of the play callback: the mode at that moment and the spoken file's bytes then.
struct PlayCall {
    std::string mode;
    std::filesystem::path file;
    std::string contents;
};

class SpeechRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config.set("mode", std::string("Chumby"));
        // Voice number 1 indexes {"alpha", "beta"}, so by default every file starts with "beta:".
        config.set("voice_number", std::int64_t{1});
        make_requests(fake, dir.path() / "output.wav");
    }

    // Replaces the requests object. Its play callback captures the mode and the file's bytes under
    // the mutex, then runs on_play outside it, so on_play can do slow work such as an HTTP fetch.
    void make_requests(std::shared_ptr<Synthesiser> tts, std::filesystem::path spoken_file) {
        std::vector<std::string> voices = tts->voice_names();
        requests = std::make_unique<SpeechRequests>(
            std::move(tts), std::move(voices), config, std::move(spoken_file),
            [this](const std::filesystem::path& file) {
                std::function<void()> then;
                {
                    std::lock_guard lock(mutex);
                    calls.push_back({config.text("mode"), file, read_file(file)});
                    then = on_play;
                }
                if (then)
                    then();
            });
    }

    // Makes the requests, waits for all of them, and returns the lines they wrote.
    std::vector<std::string> speak_all(const std::vector<std::string>& messages) {
        ::testing::internal::CaptureStdout();
        // speak only queues; wait_until_idle blocks until every request has finished, so the
        // captured output holds all their lines.
        for (const std::string& message : messages) requests->speak(message);
        requests->wait_until_idle();
        return lines_of(::testing::internal::GetCapturedStdout());
    }

    std::vector<PlayCall> play_calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void forget_play_calls() {
        std::lock_guard lock(mutex);
        calls.clear();
    }

    std::filesystem::path output() const { return dir.path() / "output.wav"; }

    TemporaryDirectory dir;
    std::shared_ptr<FakeSynthesiser> fake = std::make_shared<FakeSynthesiser>();
    Settings config;
    std::mutex mutex;
    std::vector<PlayCall> calls;
    std::function<void()> on_play;
    std::unique_ptr<SpeechRequests> requests;
};

}  // namespace

TEST_F(SpeechRequestTest, PlaysTheCompleteFileAfterSynthesisSoALaterModeDecides) {
    struct Case {
        const char* mode;
        const char* mode_during_synthesis;  // nullptr: unchanged
    };
    // The last two cases switch the mode during synthesis; the play must follow the new mode, not
    // the one set when speak was called.
    const Case cases[] = {
        {"Chumby", nullptr},
        {"Winamp", nullptr},
        {"Winamp", "Chumby"},
        {"Chumby", "Winamp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " -> " +
                     (c.mode_during_synthesis ? c.mode_during_synthesis : "same"));
        // Each case starts with no recorded calls, since the fixture is shared across the loop.
        forget_play_calls();
        config.set("mode", std::string(c.mode));
        fake->during_synthesis = [&] {
            if (c.mode_during_synthesis)
                config.set("mode", std::string(c.mode_during_synthesis));
        };
        const std::vector<std::string> lines = speak_all({"good evening"});

        EXPECT_EQ(lines, (std::vector<std::string>{"Speaking good evening", "voice =  beta"}));
        EXPECT_EQ(fake->volume(), 100);
        EXPECT_EQ(read_file(output()), "beta:good evening");
        const std::vector<PlayCall> calls = play_calls();
        ASSERT_EQ(calls.size(), 1u);
        // With a change the later mode wins, e.g. "Winamp" then "Chumby" during synthesis records
        // "Chumby".
        EXPECT_EQ(calls[0].mode, c.mode_during_synthesis ? c.mode_during_synthesis : c.mode);
        EXPECT_EQ(calls[0].file, output());
        EXPECT_EQ(calls[0].contents, "beta:good evening");
    }
}

TEST_F(SpeechRequestTest, RequestsMadeAtOnceRunOneAfterAnotherInOrder) {
    const std::vector<std::string> messages = {"one", "two", "three", "four", "five"};
    const std::vector<std::string> lines = speak_all(messages);

    // A maximum of 1 proves the five requests never synthesised at the same time.
    EXPECT_EQ(fake->most_inside(), 1);
    EXPECT_EQ(fake->spoken(), messages);
    const std::vector<PlayCall> calls = play_calls();
    ASSERT_EQ(calls.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Each play saw its own message in the file, so no later synthesis had overwritten it
        // before that play ran.
        EXPECT_EQ(calls[i].contents, "beta:" + messages[i]) << "each play got its own file";
        EXPECT_EQ(lines[2 * i], "Speaking " + messages[i]);
    }
    EXPECT_EQ(read_file(output()), "beta:five");
    // Exactly one entry, output.wav, remains in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary files are left behind";
}

TEST_F(SpeechRequestTest, QueuedRequestsEachGoToTheModeSetDuringTheirOwnSynthesis) {
    // The window switches the mode while requests wait in the queue: the nth synthesis sets the
    // nth mode here, and only that request may follow it.
    const std::vector<std::string> modes = {"Winamp", "Winamp", "Chumby", "Winamp", "Chumby"};
    std::atomic<std::size_t> synthesis{0};
    // synthesis++ hands the nth synthesis the nth mode; at() throws if there are more syntheses
    // than modes.
    fake->during_synthesis = [&] { config.set("mode", modes.at(synthesis++)); };
    speak_all({"one", "two", "three", "four", "five"});

    const std::vector<PlayCall> calls = play_calls();
    ASSERT_EQ(calls.size(), modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1) + " in mode " + modes[i]);
        // Request n can only see modes[n] if its play ran before synthesis n+1 changed the mode
        // again.
        EXPECT_EQ(calls[i].mode, modes[i]);
    }
}

TEST_F(SpeechRequestTest, AFailedRequestEndsAloneAndLeavesTheOldFile) {
    struct Case {
        const char* name;
        std::function<void()> break_it;
        const char* message;
        const char* reason;
    };
    const std::filesystem::path missing = dir.path() / "missing";
    // Three cases break the voice number: 2 is past the two voices, -1 is negative, and "x" is not
    // a number. The engine throwing and an unwritable path cover the rest.
    const Case cases[] = {
        {"voice index past the list", [&] { config.set("voice_number", std::int64_t{2}); }, "hi",
         "voice number 2 is not one of the 2 installed voices"},
        {"voice index negative", [&] { config.set("voice_number", std::int64_t{-1}); }, "hi",
         "voice number -1"},
        {"voice index not a number", [&] { config.set("voice_number", std::string("x")); }, "hi",
         "voice number x"},
        {"synthesiser fails", [] {}, "fail", "the engine broke"},
        {"file not writable", [&] { make_requests(fake, missing / "output.wav"); }, "hi",
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("output.wav", "previous");
        forget_play_calls();
        // Runs after the previous output.wav is written, so each break starts from the same
        // "previous" file.
        c.break_it();
        std::vector<std::string> lines = speak_all({c.message});

        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), std::string("Speaking ") + c.message);
        // rfind with position 0 succeeds only when the line starts with the prefix.
        EXPECT_EQ(lines.back().rfind("Could not speak the message: ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
        EXPECT_TRUE(play_calls().empty());
        EXPECT_EQ(read_file(output()), "previous");

        // Restores a working setup and shows one later request still speaks and plays normally:
        // voice 0 gives "alpha:after".
        make_requests(fake, output());
        config.set("voice_number", std::int64_t{0});
        lines = speak_all({"after"});
        EXPECT_EQ(lines, (std::vector<std::string>{"Speaking after", "voice =  alpha"}));
        EXPECT_EQ(read_file(output()), "alpha:after");
        EXPECT_EQ(play_calls().size(), 1u);
    }
}

TEST_F(SpeechRequestTest, TheDeviceFetchesTheSpokenFileFromTheFileServer) {
    // Uses the real synthesiser here, so the fetched bytes can be checked as a WAV file.
    make_requests(create_synthesiser(), output());
    config.set("voice_number", std::int64_t{0});

    FileServer server(dir.path());
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { server.serve(); });
    std::string fetched;
    // The fetch happens inside the play callback, as the device would, so it sees the file as it
    // was when play was called.
    on_play = [&] {
        httplib::Client device("127.0.0.1", port);
        if (auto answer = device.Get("/output.wav"))
            fetched = answer->body;
    };

    speak_all({"The kettle is on."});
    // speak_all has already waited for the play, so stopping the server here cannot cut the fetch
    // short.
    server.stop();
    serving.join();

    ASSERT_EQ(play_calls().size(), 1u);
    EXPECT_EQ(fetched, read_file(output()));
    const WavCheck wav = check_wav(fetched);
    EXPECT_TRUE(wav.consistent);
    // A peak above 1000 shows real sound, not a silent but well-formed file.
    EXPECT_GT(peak(wav.samples), 1000);
}

TEST(SpeechQueue, AnAbandonedTicketDoesNotHoldUpLaterOnes) {
    SpeechQueue queue;
    const auto first = queue.take_ticket();
    const auto second = queue.take_ticket();
    const auto third = queue.take_ticket();
    // The first ticket holds the turn; the second is abandoned without ever waiting.
    queue.wait_for_turn(first);
    queue.abandon(second);
    std::atomic<bool> third_ran{false};
    std::thread later([&] {
        queue.wait_for_turn(third);
        third_ran = true;
        queue.end_turn(third);
    });
    // The pause gives the worker time to run if it wrongly skipped past the first ticket.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(third_ran) << "the third waits while the first is served";
    // Ending the first turn must pass straight to the third, the abandoned second being skipped.
    queue.end_turn(first);
    queue.wait_until_idle();
    later.join();
    EXPECT_TRUE(third_ran);
}
