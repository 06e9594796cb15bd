#pragma once

#include <cstdint>
#include <span>
#include <string>

// A whole RIFF/WAV file holding `samples` as 16-bit PCM, one channel, at `sample_rate` Hz
// (samples per second), little-endian as the format requires. An empty `samples` gives a valid
// file with an empty data chunk.
std::string encode_wav(std::span<const std::int16_t> samples, int sample_rate);
