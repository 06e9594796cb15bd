// wavelark-directory: a small station directory service for Wavelark, and the commands that fill
// its directory file. Serving, it hands out the directory file at /xml.php, redirects
// /chumby/random to a random station's stream and /chumby/<key> to the stream of the first
// station whose name without spaces is the key.

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "base/process.h"
#include "tools/directory_commands.h"
#include "tools/station_catalogue.h"

namespace {

struct Options {
    std::string command = "serve";
    std::vector<std::string> operands;
    DirectoryFiles files;
    std::string address = "127.0.0.1";
    int port = 8731;
    bool serving_options = false;
    StationDefaults defaults;
    bool station_options = false;
};

constexpr const char* kUsage =
    "Usage: wavelark-directory [serve] [--address ADDRESS] [--port PORT]\n"
    "       wavelark-directory import [--genre GENRE] [--frequency TEXT] FILE...\n"
    "       wavelark-directory add NAME URL [--genre GENRE] [--frequency TEXT]\n"
    "       wavelark-directory remove NAME\n"
    "       wavelark-directory check\n"
    "Every command also takes --file DIRECTORY.xml and --model xml-model.xml, by default\n"
    "stations.xml and xml-model.xml beside this program.\n"
    "\n"
    "serve (the default) serves the directory file at /xml.php and redirects /chumby/random\n"
    "and /chumby/<key> to station streams, reading the file again when it changes; the\n"
    "address defaults to 127.0.0.1, the port to 8731 (0: any free port).\n"
    "import adds the stations of M3U, extended M3U, PLS and XSPF playlists and of the open\n"
    "directories' JSON and CSV station exports (FILE - reads standard input), skipping stream\n"
    "addresses the directory already has; add adds one station, remove removes the stations\n"
    "of that name, check checks the file as the service would. GENRE is college, community or\n"
    "internet (the default); the frequency defaults to \"-\".\n"
    "Exit status: 0 done, 1 failed (the file is then unchanged), 2 wrong usage.\n";

bool usage_error(const std::string& message) {
    std::cerr << "wavelark-directory: " << message << "\n" << kUsage;
    return false;
}

bool is_command(std::string_view word) {
    return word == "serve" || word == "import" || word == "add" || word == "remove" ||
           word == "check";
}

bool parse_port(const std::string& value, int& port) {
    try {
        std::size_t used = 0;
        port = std::stoi(value, &used);
        return used == value.size() && port >= 0 && port <= 65535;
    } catch (const std::exception&) {
        return false;
    }
}

// Fills `options` from the command line; returns false (after a message) when it is not usable.
bool parse_options(int argc, char** argv, Options& options) {
    const std::filesystem::path beside = running_executable().parent_path();
    options.files.file = beside / "stations.xml";
    options.files.model = beside / "xml-model.xml";
    bool only_operands = false;
    bool command_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (only_operands || argument == "-" || !argument.starts_with("-")) {
            if (!command_given && options.operands.empty() && is_command(argument) &&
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
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 == argc ||
            !(argument == "--file" || argument == "--model" || argument == "--address" ||
              argument == "--port" || argument == "--genre" || argument == "--frequency")) {
            return usage_error("unknown option or missing value: " + argument);
        }
        const std::string value = argv[++i];
        if (argument == "--file") {
            options.files.file = value;
        } else if (argument == "--model") {
            options.files.model = value;
        } else if (argument == "--address") {
            options.address = value;
            options.serving_options = true;
        } else if (argument == "--port") {
            if (!parse_port(value, options.port)) {
                return usage_error("not a port number: " + value);
            }
            options.serving_options = true;
        } else if (argument == "--genre") {
            if (value != "college" && value != "community" && value != "internet") {
                return usage_error("the genre is college, community or internet, not " + value);
            }
            options.defaults.genre = value;
            options.station_options = true;
        } else {
            options.defaults.frequency = clean_text(value);
            if (options.defaults.frequency.empty()) {
                return usage_error("the frequency must not be blank");
            }
            options.station_options = true;
        }
    }
    const std::string& command = options.command;
    if (options.serving_options && command != "serve") {
        return usage_error("--address and --port are for serve only");
    }
    if (options.station_options && command != "import" && command != "add") {
        return usage_error("--genre and --frequency are for import and add only");
    }
    const std::size_t operands = options.operands.size();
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

void redirect_or_404(httplib::Response& response, const std::optional<std::string>& stream) {
    const std::string location = stream ? trimmed_address(*stream) : std::string();
    if (location.empty()) {
        response.status = 404;
        response.set_content("No such station\n", "text/plain");
        return;
    }
    response.set_redirect(location, 302);
}

int serve(const Options& options) {
    std::unique_ptr<StationCatalogue> catalogue;
    try {
        catalogue = std::make_unique<StationCatalogue>(options.files.file, options.files.model);
    } catch (const std::exception& error) {
        std::cerr << "wavelark-directory: " << options.files.file.string()
                  << " is not a valid station directory: " << error.what() << "\n";
        return 1;
    }

    httplib::Server server;
    // The library's default adds SO_REUSEPORT, with which a second service on the same port
    // would start without complaint and take half of the requests.
    server.set_socket_options([](socket_t socket) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server.Get("/xml.php", [&](const httplib::Request&, httplib::Response& response) {
        // The snapshot's bytes go to the socket as they are, with no copy per request; the
        // answer holds the snapshot, so a reload meanwhile cannot free them. A provider with a
        // known length is also never compressed per request.
        std::shared_ptr<const CatalogueSnapshot> snapshot = catalogue->current();
        const std::size_t size = snapshot->document.size();
        response.set_content_provider(
            size, "text/xml; charset=utf-8",
            [snapshot = std::move(snapshot)](std::size_t offset, std::size_t length,
                                             httplib::DataSink& sink) {
                return sink.write(snapshot->document.data() + offset, length);
            });
    });
    server.Get("/chumby/random", [&](const httplib::Request&, httplib::Response& response) {
        redirect_or_404(response, catalogue->random_stream());
    });
    server.Get("/chumby/(.+)", [&](const httplib::Request& request, httplib::Response& response) {
        redirect_or_404(response, catalogue->stream_for_key(request.matches[1].str()));
    });

    // Bound before listening, so that a taken port is reported at once.
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.address);
    } else if (!server.bind_to_port(options.address, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "wavelark-directory: cannot listen on " << options.address << " port "
                  << options.port << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    print_line("Serving " + options.files.file.string() + " (" +
               std::to_string(catalogue->current()->stations.size()) + " stations) at http://" +
               options.address + ":" + std::to_string(port) + "/xml.php");
    if (!server.listen_after_bind()) {
        std::cerr << "wavelark-directory: the server stopped: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        return 2;
    }
    const std::vector<std::string>& operands = options.operands;
    int status = 0;
    if (options.command == "serve") {
        return serve(options);
    } else if (options.command == "import") {
        status = import_stations(options.files, operands, options.defaults, std::cout, std::cerr);
    } else if (options.command == "add") {
        status = add_station(options.files, operands[0], operands[1], options.defaults, std::cout,
                             std::cerr);
    } else if (options.command == "remove") {
        status = remove_station(options.files, operands[0], std::cout, std::cerr);
    } else {
        status = check_directory(options.files, std::cout);
    }
    std::cout.flush();
    return status;
}
