/*
 * Exercises the real synthesiser from create_synthesiser. Each spoken file is parsed with
 * check_wav to check its format, rate, length and loudness. Voice names must be unique, free of
 * '/', and listed in the same order by freshly started processes. Choosing a voice or volume must
 * change the sound, and a bad voice or unwritable path must throw.
 */
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "speech/synthesiser.h"
#include "tests/speech/wav_check.h"
#include "tests/support/temporary_directory.h"

namespace {

// espeak-ng's output rate; the file must carry the engine's own rate, not a resampled one.
constexpr int kEngineRate = 22050;

class SynthesiserTest : public ::testing::Test {
  protected:
    std::unique_ptr<Synthesiser> tts = create_synthesiser();
    TemporaryDirectory dir;

    // Every call overwrites the same spoken.wav in the temporary directory and returns the parsed
    // result.
    WavCheck speak(const std::string& text) {
        const auto path = dir.path() / "spoken.wav";
        tts->speak_to_wav(text, path);
        return check_wav(read_file(path));
    }
};

// The voice list as a fresh process sees it: the engine reads its voice files at start.
std::vector<std::string> voices_in_another_process() {
    // On a pipe failure the list comes back empty, which then fails the comparison with the real
    // list.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return {};
    const pid_t child = ::fork();
    // The child builds its own synthesiser, writes one name per line to the pipe and leaves with
    // _exit, which skips the atexit handlers and stdio flushing inherited from the test process.
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string listed;
        for (const std::string& name : create_synthesiser()->voice_names()) listed += name + "\n";
        const bool sent = ::write(pipe_ends[1], listed.data(), listed.size()) ==
                          static_cast<ssize_t>(listed.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    // The parent has already closed its own write end; otherwise read would never see end of file
    // after the child exits.
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> names;
    // Splits on '\n'; text after the last newline would be dropped, but the child ends every name
    // with one.
    for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos;
         start = end + 1) {
        names.push_back(received.substr(start, end - start));
    }
    return names;
}

}  // namespace

TEST_F(SynthesiserTest, SpeaksIntoAConsistentWavAtTheEngineRate) {
    struct Case {
        const char* text;
        bool speech;
    };
    const Case cases[] = {
        {"Hello from the living room, this is a test.", true},
        {"Grüße, ça va? 1 2 3", true},
        {"", false},
    };
    tts->select_voice(tts->voice_names().front());
    tts->set_volume(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WavCheck wav = speak(c.text);
        EXPECT_TRUE(wav.consistent);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits_per_sample, 16);
        EXPECT_EQ(wav.sample_rate, kEngineRate);
        if (c.speech) {
            // More than kEngineRate / 2 = 11025 samples is over half a second of sound at the
            // engine's rate.
            EXPECT_GT(wav.samples.size(), static_cast<std::size_t>(kEngineRate / 2));
            EXPECT_GT(peak(wav.samples), 1000);
        } else {
            // Empty text must give under 2205 samples, a tenth of a second, and near silence.
            EXPECT_LT(wav.samples.size(), static_cast<std::size_t>(kEngineRate / 10));
            EXPECT_LT(peak(wav.samples), 100);
        }
    }
}

TEST_F(SynthesiserTest, VoicesAreNamedUniquelyAndListedAlikeInEveryProcess) {
    const std::vector<std::string> voices = tts->voice_names();
    ASSERT_FALSE(voices.empty());
    EXPECT_EQ(std::set<std::string>(voices.begin(), voices.end()).size(), voices.size());
    for (const std::string& name : voices) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    }
    // Run twice to show the order is the same on every fresh start, not merely once.
    EXPECT_EQ(voices_in_another_process(), voices);
    EXPECT_EQ(voices_in_another_process(), voices);
    // Voice number 0, the default, is the engine's default voice.
    EXPECT_EQ(voices.front(), "en");
}

TEST_F(SynthesiserTest, SelectedVoiceAndVolumeShapeTheSound) {
    const std::vector<std::string> voices = tts->voice_names();
    ASSERT_GE(voices.size(), 2u);
    const std::string text = "The quick brown fox jumps over the lazy dog.";

    tts->select_voice(voices[0]);
    const WavCheck first = speak(text);
    tts->select_voice(voices[1]);
    const WavCheck second = speak(text);
    // The engine varies each rendering a little (noise, timing), so the length within 1%, not
    // each sample, identifies the voice; these two voices (en, af) differ by about 6%.
    const auto length_ratio = [](const WavCheck& a, const WavCheck& b) {
        return static_cast<double>(a.samples.size()) / static_cast<double>(b.samples.size());
    };
    // A length ratio more than 3% away from 1 shows the second voice really differs from the
    // first.
    EXPECT_GT(std::abs(length_ratio(first, second) - 1.0), 0.03);
    tts->select_voice(voices[0]);
    // Going back to index 0 must give the first length again within 1%.
    EXPECT_NEAR(length_ratio(speak(text), first), 1.0, 0.01)
        << "index 0 selects the same voice again";

    tts->set_volume(0);
    // Volume 0 must give exact silence, a peak of 0.
    EXPECT_EQ(peak(speak(text).samples), 0);
}

TEST_F(SynthesiserTest, FailuresThrow) {
    EXPECT_THROW(tts->select_voice("no-such-voice"), std::runtime_error);
    // The path lies in a directory that does not exist, so the write has to fail.
    EXPECT_THROW(tts->speak_to_wav("hello", dir.path() / "missing" / "spoken.wav"),
                 std::runtime_error);
}
