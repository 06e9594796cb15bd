// wavelark-directory: a small station directory service for Wavelark. It serves a directory file
// at /xml.php, redirects /chumby/random to a random station's stream and /chumby/<key> to the
// stream of the first station whose name without spaces is the key.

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
#include "tools/station_catalogue.h"

namespace {

// file and model are filled in by parse_options relative to the executable. Port 0 asks for any
// free port.
struct Options {
    std::filesystem::path file;
    std::filesystem::path model;
    std::string address = "127.0.0.1";
    int port = 8731;
};

constexpr const char* kUsage =
    "Usage: wavelark-directory [--file DIRECTORY.xml] [--model xml-model.xml]\n"
    "                          [--address ADDRESS] [--port PORT]\n"
    "Serves a station directory file at /xml.php and redirects /chumby/random and\n"
    "/chumby/<key> to station streams. The files default to stations.xml and xml-model.xml\n"
    "beside this program, the address to 127.0.0.1 and the port to 8731 (0: any free port).\n";

// Fills `options` from the command line; returns false (after a message) when it is not usable.
bool parse_options(int argc, char** argv, Options& options) {
    // The defaults are set before the loop, so options given later replace them; a repeated option
    // keeps its last value.
    const std::filesystem::path beside = running_executable().parent_path();
    options.file = beside / "stations.xml";
    options.model = beside / "xml-model.xml";
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        // Every option takes a value. An unknown name, or a known one given as the last argument
        // (such as a lone "--port"), is refused.
        if (i + 1 == argc ||
            !(name == "--file" || name == "--model" || name == "--address" || name == "--port")) {
            std::cerr << "wavelark-directory: unknown option or missing value: " << name << "\n"
                      << kUsage;
            return false;
        }
        // The pre-increment consumes the value, so the loop resumes at the next option name.
        const std::string value = argv[++i];
        if (name == "--file") {
            options.file = value;
        } else if (name == "--model") {
            options.model = value;
        } else if (name == "--address") {
            options.address = value;
        } else {
            try {
                std::size_t used = 0;
                // `used` must cover the whole text, so "80x" is refused. std::stoi throws on text
                // that is not a number and on overflow. The range error thrown here is caught by
                // the same handler.
                options.port = std::stoi(value, &used);
                if (used != value.size() || options.port < 0 || options.port > 65535) {
                    throw std::out_of_range(value);
                }
            } catch (const std::exception&) {
                std::cerr << "wavelark-directory: not a port number: " << value << "\n";
                return false;
            }
        }
    }
    return true;
}

// No stream, or one that trims to nothing, gives 404. Otherwise the client gets a 302 to the
// trimmed address.
void redirect_or_404(httplib::Response& response, const std::optional<std::string>& stream) {
    const std::string location = stream ? trimmed_address(*stream) : std::string();
    if (location.empty()) {
        response.status = 404;
        response.set_content("No such station\n", "text/plain");
        return;
    }
    response.set_redirect(location, 302);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        // Exit status 2 means an unusable command line; 1 means an invalid directory or a port
        // that cannot be used.
        return 2;
    }

    std::unique_ptr<StationCatalogue> catalogue;
    try {
        // Loaded before the server exists, so an invalid directory stops the program before
        // anything listens.
        catalogue = std::make_unique<StationCatalogue>(options.file, options.model);
    } catch (const std::exception& error) {
        std::cerr << "wavelark-directory: " << options.file.string()
                  << " is not a valid station directory: " << error.what() << "\n";
        return 1;
    }

    httplib::Server server;
    // The library's default adds SO_REUSEPORT, with which a second service on the same port
    // would start without complaint and take half of the requests.
    server.set_socket_options([](socket_t socket) {
        // Only SO_REUSEADDR is set; this callback replaces the library's default, which would add
        // SO_REUSEPORT.
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server.Get("/xml.php", [&](const httplib::Request&, httplib::Response& response) {
        // Asks the catalogue for its current document on every request.
        response.set_content(catalogue->current()->document, "text/xml; charset=utf-8");
    });
    server.Get("/chumby/random", [&](const httplib::Request&, httplib::Response& response) {
        redirect_or_404(response, catalogue->random_stream());
    });
    // The captured (.+) is the station key. httplib tries handlers in registration order, so
    // "random" reaches the handler above first.
    server.Get("/chumby/(.+)", [&](const httplib::Request& request, httplib::Response& response) {
        redirect_or_404(response, catalogue->stream_for_key(request.matches[1].str()));
    });

    // Bound before listening, so that a taken port is reported at once.
    int port = options.port;
    // bind_to_any_port returns the port it chose, or a negative value on failure. Together with
    // the -1 below, `port <= 0` catches every failure.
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
    // Uses the port actually bound, which differs from the option when 0 was given.
    print_line("Serving " + options.file.string() + " (" +
               std::to_string(catalogue->current()->stations.size()) + " stations) at http://" +
               options.address + ":" + std::to_string(port) + "/xml.php");
    // Blocks while serving; a false return means the server stopped with an error.
    if (!server.listen_after_bind()) {
        std::cerr << "wavelark-directory: the server stopped: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
