#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

// A whole RIFF/WAV file holding `samples` as 16-bit PCM, one channel, at `sample_rate` Hz
// (samples per second), little-endian as the format requires. An empty `samples` gives a valid
// file with an empty data chunk.
std::string encode_wav(std::span<const std::int16_t> samples, int sample_rate);

// How long the RIFF/WAV file at `file` plays: its data chunk's size over the byte rate of its
// format chunk, in milliseconds rounded up. Reads only the header, never the samples. Nothing
// when the file cannot be read or is not such a file.
std::optional<std::chrono::milliseconds> wav_play_length(const std::filesystem::path& file);
