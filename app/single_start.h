#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/single_instance.h"

// How long a second start waits for the running program to take its request to show itself.
inline constexpr std::chrono::milliseconds kShowRequestLimit{5000};

// Answers --help and --version (and refuses other arguments) before anything else starts: prints
// the answer and ends the process with its status. Returns when `arguments` (without the
// program's own name) ask for a plain start.
void answer_arguments_or_continue(const std::vector<std::string>& arguments);

// Makes this process the one program of `program_dir`. When another program runs there, asks it
// to show its window, says so in one line and ends the process with status 0, before this one
// has opened a port or started anything. When no claim can be made at all (e.g. a read-only
// directory), says why in one line and returns nothing: the program runs on. Call it before any
// other thread starts.
std::unique_ptr<SingleInstance> become_the_only_instance(const std::filesystem::path& program_dir);
