#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "speech/wav_file.h"
#include "tests/speech/wav_check.h"

TEST(WavFile, HeaderAgreesWithTheSamplesAndRate) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        int rate;
    };
    const Case cases[] = {
        {"no samples", {}, 22050},
        {"extremes and sign", {0, 1, -1, 32767, -32768, -2}, 16000},
        {"odd count", {5, 6, 7}, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = encode_wav(c.samples, c.rate);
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
    EXPECT_EQ(bytes.substr(44), std::string("\xFE\xFF\x34\x12", 4));
}
