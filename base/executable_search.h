#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The program `program_name` (a bare file name) as the shell would find it on PATH: the first
// directory of PATH, in order, that holds it as a regular file this process may execute, joined
// with the name and made absolute. Empty PATH entries are skipped, not read as the working
// directory, so a stray ":" never runs a program from wherever the process was started; other
// relative entries are taken as given. Nothing when PATH is unset or no directory holds it, and
// for an empty name or one holding "/". Unreadable directories are passed over; never throws.
// POSIX only (":" between entries, execute permission).
std::optional<std::filesystem::path> find_on_path(std::string_view program_name);
