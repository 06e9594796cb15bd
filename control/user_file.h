#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The largest user file (favourites, history) read at start-up; a larger one is taken as
// damaged rather than read into memory.
inline constexpr std::size_t kMaxUserFileBytes = 8 * 1024 * 1024;

// The whole of user file `file`, or nothing when there is no such file. Throws
// std::runtime_error when it exists but cannot be read, or is larger than kMaxUserFileBytes.
std::optional<std::string> read_user_file(const std::filesystem::path& file);

// Sets the damaged user file `file` aside as "NAME.damaged" beside it (replacing an older one)
// and says so in one line with `reason`; the program then starts without its contents. Never
// fails: a file that cannot be renamed is named in the same line.
void set_aside_damaged_file(const std::filesystem::path& file, std::string_view reason);

// Writes user file `file` atomically; a failure is reported in one line and otherwise ignored,
// so the program runs on with what it holds in memory.
void write_user_file(const std::filesystem::path& file, std::string_view contents);
