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

#include "app/app_context.h"
#include "speech/file_server.h"
#include "speech/speech_queue.h"
#include "speech/speech_request.h"
#include "speech/synthesiser.h"
#include "tests/speech/recording_targets.h"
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
        const int inside = ++inside_;
        most_inside_ = std::max(most_inside_.load(), inside);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (during_synthesis)
            during_synthesis();
        {
            std::lock_guard lock(mutex_);
            spoken_.push_back(text);
        }
        std::ofstream out(path, std::ios::binary);
        if (text == "fail") {
            out << "half a fi";
            --inside_;
            throw std::runtime_error("the engine broke");
        }
        out << voice_ << ":" << text;
        out.close();
        --inside_;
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
    std::atomic<int> volume_{-1};
    std::atomic<int> inside_{0};
    std::atomic<int> most_inside_{0};
    std::mutex mutex_;
    std::vector<std::string> spoken_;
};

class SpeechRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_target_calls();
        ctx.program_dir = dir.path();
        ctx.tts = fake;
        ctx.voices = fake->voice_names();
        ctx.speech_queue = std::make_shared<SpeechQueue>();
        ctx.config.set("mode", std::string("Chumby"));
        ctx.config.set("voice_number", std::int64_t{1});
    }

    // Makes the requests, waits for all of them, and returns the lines they wrote.
    std::vector<std::string> speak_all(const std::vector<std::string>& messages) {
        ::testing::internal::CaptureStdout();
        for (const std::string& message : messages) speak(ctx, message);
        ctx.speech_queue->wait_until_idle();
        return lines_of(::testing::internal::GetCapturedStdout());
    }

    std::filesystem::path output() const { return dir.path() / "output.wav"; }

    TemporaryDirectory dir;
    std::shared_ptr<FakeSynthesiser> fake = std::make_shared<FakeSynthesiser>();
    AppContext ctx;
};

}  // namespace

TEST_F(SpeechRequestTest, PlaysOnTheTargetOfTheModeReadAfterSynthesis) {
    struct Case {
        const char* mode;
        const char* mode_during_synthesis;  // nullptr: unchanged
        std::string function;               // empty: nothing is played
    };
    const Case cases[] = {
        {"Chumby", nullptr, "control_chumby"},
        {"Winamp", nullptr, "start_player"},
        {"Winamp", "Chumby", "control_chumby"},
        {"Chumby", "Winamp", "start_player"},
        {"Neither", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " -> " +
                     (c.mode_during_synthesis ? c.mode_during_synthesis : "same"));
        reset_target_calls();
        ctx.config.set("mode", std::string(c.mode));
        fake->during_synthesis = [&] {
            if (c.mode_during_synthesis)
                ctx.config.set("mode", std::string(c.mode_during_synthesis));
        };
        const std::vector<std::string> lines = speak_all({"good evening"});

        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Speaking good evening");
        EXPECT_EQ(lines[1], "voice =  beta");
        EXPECT_EQ(fake->volume(), 100);
        EXPECT_EQ(read_file(output()), "beta:good evening");
        const std::vector<TargetCall> calls = recorded_target_calls();
        if (c.function.empty()) {
            EXPECT_TRUE(calls.empty());
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_NE(lines[2].find("\"Neither\""), std::string::npos) << lines[2];
            continue;
        }
        EXPECT_EQ(lines.size(), 2u);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, c.function);
        EXPECT_EQ(calls[0].output_file, "beta:good evening");
        if (c.function == "control_chumby") {
            EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"play", "tts"}));
        } else {
            EXPECT_EQ(calls[0].arguments, std::vector<std::string>{output().string()});
        }
    }
}

TEST_F(SpeechRequestTest, RequestsMadeAtOnceRunOneAfterAnotherInOrder) {
    const std::vector<std::string> messages = {"one", "two", "three", "four", "five"};
    const std::vector<std::string> lines = speak_all(messages);

    EXPECT_EQ(fake->most_inside(), 1);
    EXPECT_EQ(fake->spoken(), messages);
    const std::vector<TargetCall> calls = recorded_target_calls();
    ASSERT_EQ(calls.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(calls[i].output_file, "beta:" + messages[i]) << "each target got its own file";
        EXPECT_EQ(lines[2 * i], "Speaking " + messages[i]);
    }
    EXPECT_EQ(read_file(output()), "beta:five");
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
    fake->during_synthesis = [&] { ctx.config.set("mode", modes.at(synthesis++)); };
    speak_all({"one", "two", "three", "four", "five"});

    const std::vector<TargetCall> calls = recorded_target_calls();
    ASSERT_EQ(calls.size(), modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1) + " in mode " + modes[i]);
        EXPECT_EQ(calls[i].function, modes[i] == "Chumby" ? "control_chumby" : "start_player");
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
    const Case cases[] = {
        {"voice index past the list", [&] { ctx.config.set("voice_number", std::int64_t{2}); },
         "hi", "voice number 2 is not one of the 2 installed voices"},
        {"voice index negative", [&] { ctx.config.set("voice_number", std::int64_t{-1}); }, "hi",
         "voice number -1"},
        {"voice index not a number", [&] { ctx.config.set("voice_number", std::string("x")); },
         "hi", "voice number x"},
        {"synthesiser fails", [] {}, "fail", "the engine broke"},
        {"file not writable", [&] { ctx.program_dir = missing; }, "hi", "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("output.wav", "previous");
        reset_target_calls();
        c.break_it();
        std::vector<std::string> lines = speak_all({c.message});

        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), std::string("Speaking ") + c.message);
        EXPECT_EQ(lines.back().rfind("Could not speak the message: ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
        EXPECT_TRUE(recorded_target_calls().empty());
        EXPECT_EQ(read_file(output()), "previous");

        ctx.program_dir = dir.path();
        ctx.config.set("voice_number", std::int64_t{0});
        lines = speak_all({"after"});
        EXPECT_EQ(lines, (std::vector<std::string>{"Speaking after", "voice =  alpha"}));
        EXPECT_EQ(read_file(output()), "alpha:after");
        EXPECT_EQ(recorded_target_calls().size(), 1u);
    }
}

TEST_F(SpeechRequestTest, TheDeviceFetchesTheSpokenFileFromTheFileServer) {
    ctx.tts = create_synthesiser();
    ctx.voices = ctx.tts->voice_names();
    ctx.config.set("voice_number", std::int64_t{0});
    ctx.local_ip = "127.0.0.1";

    FileServer server(ctx.program_dir);
    const int port = server.bind(ctx.local_ip, 0);
    std::thread serving([&] { server.serve(); });
    std::string fetched;
    reset_target_calls([&] {
        httplib::Client device(ctx.local_ip, port);
        if (auto answer = device.Get("/output.wav"))
            fetched = answer->body;
    });

    speak_all({"The kettle is on."});
    server.stop();
    serving.join();

    ASSERT_EQ(recorded_target_calls().size(), 1u);
    EXPECT_EQ(fetched, read_file(output()));
    const WavCheck wav = check_wav(fetched);
    EXPECT_TRUE(wav.consistent);
    EXPECT_GT(peak(wav.samples), 1000);
}

TEST(SpeechQueue, AnAbandonedTicketDoesNotHoldUpLaterOnes) {
    SpeechQueue queue;
    const auto first = queue.take_ticket();
    const auto second = queue.take_ticket();
    const auto third = queue.take_ticket();
    queue.wait_for_turn(first);
    queue.abandon(second);
    std::atomic<bool> third_ran{false};
    std::thread later([&] {
        queue.wait_for_turn(third);
        third_ran = true;
        queue.end_turn(third);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(third_ran) << "the third waits while the first is served";
    queue.end_turn(first);
    queue.wait_until_idle();
    later.join();
    EXPECT_TRUE(third_ran);
}
