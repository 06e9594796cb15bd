/*
 * Checks that encode_wav writes a 44-byte header and then 16-bit mono samples, read back through
 * check_wav. It also checks that wav_play_length takes the length from a file's header, skipping a
 * chunk with a pad byte and giving nothing for a missing or malformed file.
 */
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/wav_file.h"
#include "tests/speech/wav_check.h"
#include "tests/support/temporary_directory.h"

TEST(WavFile, HeaderAgreesWithTheSamplesAndRate) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        int rate;
    };
    // The empty list gives a bare header, and the odd count gives a data size that is not a
    // multiple of four.
    const Case cases[] = {
        {"no samples", {}, 22050},
        {"extremes and sign", {0, 1, -1, 32767, -32768, -2}, 16000},
        {"odd count", {5, 6, 7}, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = encode_wav(c.samples, c.rate);
        // The header takes 44 bytes and each sample two more, so {5, 6, 7} gives 50 bytes.
        EXPECT_EQ(bytes.size(), 44 + 2 * c.samples.size());
        const WavCheck wav = check_wav(bytes);
        EXPECT_TRUE(wav.consistent);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits_per_sample, 16);
        EXPECT_EQ(wav.sample_rate, c.rate);
        EXPECT_EQ(wav.samples, c.samples);
    }
}

TEST(WavFile, SamplesAreLittleEndian) {
    const std::string bytes = encode_wav(std::vector<std::int16_t>{-2, 0x1234}, 8000);
    // -2 is 0xFFFE, so its low byte FE comes first, as 34 comes before 12 for 0x1234.
    EXPECT_EQ(bytes.substr(44), std::string("\xFE\xFF\x34\x12", 4));
}

TEST(WavFile, ThePlayLengthComesFromTheHeader) {
    TemporaryDirectory dir;
    // 8000 samples at 8000 Hz make exactly one second.
    const std::string one_second = encode_wav(std::vector<std::int16_t>(8000), 8000);
    // A chunk of odd size between the format and the data is skipped with its pad byte.
    std::string with_list =
        one_second.substr(0, 36) + std::string("LIST\x03\0\0\0abc\0", 12) + one_second.substr(36);
    // The truncations cut at offsets 12 (after the RIFF header), 30 (inside the format chunk) and
    // 36 (its end), so the format chunk spans bytes 12 to 36.
    const struct {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no file
        std::optional<std::chrono::milliseconds> length;
    } cases[] = {
        {"one second", one_second, std::chrono::milliseconds(1000)},
        {"rounded up", encode_wav(std::vector<std::int16_t>{1, 2, 3}, 44100),
         std::chrono::milliseconds(1)},
        {"no samples", encode_wav({}, 22050), std::chrono::milliseconds(0)},
        {"another chunk first", with_list, std::chrono::milliseconds(1000)},
        {"no file", std::nullopt, std::nullopt},
        {"not RIFF", "RIFX" + one_second.substr(4), std::nullopt},
        {"data before the format", one_second.substr(0, 12) + one_second.substr(36), std::nullopt},
        {"format cut short", one_second.substr(0, 30), std::nullopt},
        {"no data chunk", one_second.substr(0, 36), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir.path() / "output.wav";
        // The previous case's file is removed first, so that "no file" really finds none.
        std::filesystem::remove(file);
        if (c.bytes) {
            dir.write("output.wav", *c.bytes);
        }
        EXPECT_EQ(wav_play_length(file), c.length);
    }
}
