/*
 * Decides whether the command line is a plain start or a request to print the help, the version or
 * a usage error, and builds the text and exit status for each such request.
 */
#include "app/command_line.h"

namespace {

std::string usage() {
    return "Usage: wavelark [--help | --version]\n"
           "\n"
           "Wavelark is a remote control for internet radio: it plays stations on a Chumby on\n"
           "your network or in the media player on this PC, sets the volume and speaks typed\n"
           "text. Started without arguments it shows its window; a second start shows the\n"
           "window of the one already running.\n"
           "\n"
           "  --help     print this text and end\n"
           "  --version  print the version and end\n"
           "\n"
           "Settings are in configuration.ini beside the program.";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const std::string& first = arguments.front();
    // Help and version count only as the sole argument, so "--help --version" falls through to the
    // error with status 2.
    if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
        return CommandLineAnswer{usage(), 0};
    }
    if (arguments.size() == 1 && first == "--version") {
        return CommandLineAnswer{std::string("Wavelark ") + WAVELARK_VERSION, 0};
    }
    // Only the first argument is named in the message, even when several were given.
    return CommandLineAnswer{"Wavelark takes no argument \"" + first + "\".\n\n" + usage(), 2};
}
