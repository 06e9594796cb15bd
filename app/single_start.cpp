/*
 * Handles the two early exits: answering command-line requests, and deferring to an instance
 * already running from the same directory. Both print their lines and then call end_with_status,
 * which flushes every C stream and calls _Exit, so no destructors or atexit handlers run.
 */
#include "app/single_start.h"

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "base/diagnostics.h"

namespace {

[[noreturn]] void end_with_status(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

void answer_arguments_or_continue(const std::vector<std::string>& arguments) {
    const std::optional<CommandLineAnswer> answer = answer_command_line(arguments);
    if (!answer) {
        return;
    }
    // One print per line: a line's control characters, its line feeds among them, are dropped.
    std::size_t start = 0;
    // For end == npos, substr takes the rest of the text. "a\nb" prints "a" then "b", and a
    // trailing line feed prints a final empty line.
    for (;;) {
        const std::size_t end = answer->text.find('\n', start);
        print_line(std::string_view(answer->text).substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    end_with_status(answer->exit_status);
}

std::unique_ptr<SingleInstance> become_the_only_instance(const std::filesystem::path& program_dir) {
    InstanceClaim claim = claim_single_instance(program_dir);
    if (claim.other_running) {
        print_line(ask_running_instance_to_show(program_dir, kShowRequestLimit)
                       ? "Wavelark is already running from " + program_dir.string() +
                             ": its window is shown."
                       : "Wavelark is already running from " + program_dir.string() +
                             ", but did not answer the request to show its window.");
        end_with_status(0);
    }
    // No other instance and no claim: the program runs on and returns a null pointer.
    if (!claim.instance) {
        print_line("Cannot make sure that only one Wavelark runs: " + claim.error);
    }
    return std::move(claim.instance);
}
