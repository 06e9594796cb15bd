#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a RIFF/WAV file says about itself, and whether its sizes agree with its length.
struct WavCheck {
    bool consistent = false;  // RIFF/WAVE, PCM, both chunk sizes match the file's length
    int channels = 0;
    int sample_rate = 0;
    int bits_per_sample = 0;
    std::vector<std::int16_t> samples;
};

// Reads a canonical 44-byte-header WAV file from `bytes`.
WavCheck check_wav(const std::string& bytes);

// The largest absolute sample value (0 for silence).
int peak(const std::vector<std::int16_t>& samples);
