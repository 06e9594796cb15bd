#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for when it is not a plain start: the text to print and the exit
// status to end with.
struct CommandLineAnswer {
    std::string text;
    int exit_status = 0;
};

// The answer to `arguments` (without the program's own name): "--help" and "-h" give the
// usage, "--version" the version line, both with status 0; any other argument the usage with
// status 2. Nothing for no arguments: the remote starts.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& arguments);
