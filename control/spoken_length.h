#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

// How long the RIFF/WAV file at `file` plays: its data chunk's size over the byte rate of its
// format chunk, in milliseconds rounded up. Nothing when the file cannot be read or is not such
// a file.
std::optional<std::chrono::milliseconds> spoken_length(const std::filesystem::path& file);
