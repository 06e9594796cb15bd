// wavelark-directory: a small station directory service for Wavelark, and the commands that fill
// its directory file. This file only reads the command line and hands it to the subcommand;
// the work is in the directory library.

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/utf8_path.h"
#include "directory/arguments.h"
#include "directory/directory_commands.h"
#include "directory/directory_service.h"
#include "directory/parent_watch.h"

namespace {

// Holds the parsed command line: parse_options fills it, and each subcommand's run function reads
// only the parts it needs.
struct Options {
    std::string command = "serve";
    std::vector<std::string> operands;
    DirectoryFiles files;
    ServiceAddress address;
    // The process whose end ends the service (--parent), or 0.
    ProcessId parent = 0;
    // serving_options and station_options record that such options were given, so that they can be
    // checked against the command after the loop, since the command may come after them.
    bool serving_options = false;
    StationDefaults defaults;
    bool station_options = false;
};

struct Subcommand {
    std::string_view name;
    // Its usage line after the program's name.
    std::string_view help;
    // The entries are captureless lambdas, which convert to this plain function pointer.
    int (*run)(const Options&);
};

constexpr std::array<Subcommand, 5> kSubcommands{{
    {"serve", "[serve] [--address ADDRESS] [--port PORT] [--parent PID]",
     [](const Options& options) {
         // The watch thread starts before serving because serve_directory blocks for as long as it
         // serves.
         if (options.parent != 0) {
             end_with_parent(options.parent);
         }
         return serve_directory(options.files, options.address);
     }},
    {"import", "import [--genre GENRE] [--frequency TEXT] FILE...",
     [](const Options& options) {
         return import_stations(options.files, options.operands, options.defaults, std::cout,
                                std::cerr);
     }},
    {"add", "add NAME URL [--genre GENRE] [--frequency TEXT]",
     [](const Options& options) {
         // parse_options has ensured that add has exactly two operands and remove has one, so
         // these indices exist.
         return add_station(options.files, options.operands[0], options.operands[1],
                            options.defaults, std::cout, std::cerr);
     }},
    {"remove", "remove NAME",
     [](const Options& options) {
         return remove_station(options.files, options.operands[0], std::cout, std::cerr);
     }},
    {"check", "check",
     [](const Options& options) { return check_directory(options.files, std::cout); }},
}};

constexpr std::string_view kUsageDetails =
    "Every command also takes --file DIRECTORY.xml and --model xml-model.xml, by default\n"
    "stations.xml and xml-model.xml beside this program.\n"
    "\n"
    "serve (the default) serves the directory file at /xml.php and redirects /chumby/random\n"
    "and /chumby/<key> to station streams, reading the file again when it changes; the\n"
    "address defaults to 127.0.0.1, the port to 8731 (0: any free port); with --parent it\n"
    "ends when that process has ended.\n"
    "import adds the stations of M3U, extended M3U, PLS and XSPF playlists and of the open\n"
    "directories' JSON and CSV station exports, and CSV station lists without a header\n"
    "(name,url,...; '#' lines are comments) (FILE - reads standard input), skipping stream\n"
    "addresses the directory already has; add adds one station, remove removes the stations\n"
    "of that name, check checks the file as the service would. GENRE is college, community or\n"
    "internet (the default); the frequency defaults to \"-\".\n"
    "Exit status: 0 done, 1 failed (the file is then unchanged; an import whose every entry\n"
    "was refused fails), 2 wrong usage.\n";

std::string usage() {
    std::string text;
    for (const Subcommand& subcommand : kSubcommands) {
        // "Usage: " and the seven spaces have the same width, so every later usage line lines up
        // under the first.
        text += text.empty() ? "Usage: " : "       ";
        text += "wavelark-directory ";
        text += subcommand.help;
        text += "\n";
    }
    return text + std::string(kUsageDetails);
}

const Subcommand* find_subcommand(std::string_view name) {
    for (const Subcommand& subcommand : kSubcommands) {
        if (subcommand.name == name) {
            return &subcommand;
        }
    }
    return nullptr;
}

bool usage_error(const std::string& message) {
    std::cerr << "wavelark-directory: " << message << "\n" << usage();
    return false;
}

// Accepts only a non-negative number that fills the whole text: stoi's throw on non-numbers or
// out-of-range values becomes false, and used must reach the end, so 80x is refused while 80 is
// taken.
bool parse_whole_number(const std::string& value, int& number) {
    try {
        std::size_t used = 0;
        number = std::stoi(value, &used);
        return used == value.size() && number >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool parse_port(const std::string& value, int& port) {
    // 0 passes here; to the service it means any free port.
    return parse_whole_number(value, port) && port <= 65535;
}

// Fills `options` from the command line; returns false (after a message) when it is not usable.
bool parse_options(const std::vector<std::string>& argv, Options& options) {
    const auto argc = static_cast<int>(argv.size());
    // The default files sit beside the running program; --file and --model replace them, and when
    // either is given more than once, the last one wins.
    const std::filesystem::path beside = running_executable().parent_path();
    options.files.file = beside / "stations.xml";
    options.files.model = beside / "xml-model.xml";
    bool only_operands = false;
    bool command_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // "-" (standard input for import) and anything not starting with "-" are the command or
        // operands; after --, every argument is.
        if (only_operands || argument == "-" || !argument.starts_with("-")) {
            // The first such word names the command only when no command is set yet, no operand
            // came before it and it is a known subcommand: in add x y, add becomes the command and
            // x and y become operands.
            if (!command_given && options.operands.empty() && find_subcommand(argument) &&
                !only_operands) {
                options.command = argument;
                command_given = true;
            } else if (!command_given) {
                return usage_error("unknown command: " + argument);
            } else {
                options.operands.push_back(argument);
            }
            continue;
        }
        if (argument == "--") {
            only_operands = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::cout << usage();
            // Exits at once with status 0, so arguments after --help are never looked at.
            std::exit(0);
        }
        // Every option takes a value, so an option given as the last argument is an error; the
        // value is the next argument whatever it looks like, so in --genre --file, --file becomes
        // the genre and is then refused.
        if (i + 1 == argc ||
            !(argument == "--file" || argument == "--model" || argument == "--address" ||
              argument == "--port" || argument == "--parent" || argument == "--genre" ||
              argument == "--frequency")) {
            return usage_error("unknown option or missing value: " + argument);
        }
        const std::string value = argv[++i];
        if (argument == "--file") {
            options.files.file = utf8_path(value);
        } else if (argument == "--model") {
            options.files.model = utf8_path(value);
        } else if (argument == "--address") {
            options.address.host = value;
            options.serving_options = true;
        } else if (argument == "--port") {
            if (!parse_port(value, options.address.port)) {
                return usage_error("not a port number: " + value);
            }
            options.serving_options = true;
        } else if (argument == "--parent") {
            int parent = 0;
            // Process number 0 is refused because 0 in Options.parent means no parent to watch.
            if (!parse_whole_number(value, parent) || parent == 0) {
                return usage_error("not a process number: " + value);
            }
            options.parent = static_cast<ProcessId>(parent);
            options.serving_options = true;
        } else if (argument == "--genre") {
            if (value != "college" && value != "community" && value != "internet") {
                return usage_error("the genre is college, community or internet, not " + value);
            }
            options.defaults.genre = value;
            options.station_options = true;
        } else {
            // The text is cleaned before the blank check, so a frequency that cleans to nothing is
            // refused.
            options.defaults.frequency = clean_text(value);
            if (options.defaults.frequency.empty()) {
                return usage_error("the frequency must not be blank");
            }
            options.station_options = true;
        }
    }
    const std::string& command = options.command;
    // These checks wait until the loop ends because options may come before the command, as in
    // --port 80 serve.
    if (options.serving_options && command != "serve") {
        return usage_error("--address, --port and --parent are for serve only");
    }
    if (options.station_options && command != "import" && command != "add") {
        return usage_error("--genre and --frequency are for import and add only");
    }
    const std::size_t operands = options.operands.size();
    // These counts are the ones the run functions in kSubcommands rely on when they index
    // operands.
    if ((command == "serve" || command == "check") && operands != 0) {
        return usage_error(command + " takes no operands: " + options.operands.front());
    }
    if (command == "import" && operands == 0) {
        return usage_error("import needs at least one file (- for standard input)");
    }
    if (command == "add" && operands != 2) {
        return usage_error("add needs a name and a stream address");
    }
    if (command == "remove" && operands != 1) {
        return usage_error("remove needs the name of a station");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(utf8_arguments(argc, argv), options)) {
        return 2;
    }
    // Stays 1 when a command throws, so the exit status is then failure.
    int status = 1;
    try {
        // Never null: the command is either the default serve or was set only from a name that
        // find_subcommand found.
        status = find_subcommand(options.command)->run(options);
    } catch (const std::exception& error) {
        // The commands report their own failures; this is the last guard.
        std::cerr << "wavelark-directory: " << error.what() << "\n";
    }
    std::cout.flush();
    return status;
}
