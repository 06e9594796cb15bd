#include "app/bundled_directory_service.h"

#include <thread>

#include "base/diagnostics.h"
#include "base/utf8_path.h"
#include "net/host_addresses.h"
#include "net/web_address.h"
#include "stations/station_directory.h"
#include "stations/stream_lookup.h"

namespace {

constexpr std::chrono::milliseconds kProbeLimit{1000};
constexpr std::chrono::milliseconds kPollInterval{50};

struct ServicePlace {
    std::string host;  // numeric, as the service's --address takes it
    int port = 0;
};

std::optional<ServicePlace> local_place(const DirectoryServer& directory_server) {
    const WebAddress& address = directory_server.address;
    if (address.scheme != "http" || !directory_server.loopback) {
        return std::nullopt;
    }
    ServicePlace place;
    place.host = address.host;
    if (place.host == "localhost") {
        place.host = "127.0.0.1";
    } else if (place.host.starts_with('[')) {
        place.host = place.host.substr(1, place.host.size() - 2);
    }
    try {
        place.port = address.port.empty() ? 80 : std::stoi(address.port);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return place;
}

std::string place_text(const ServicePlace& place) {
    return (place.host.find(':') != std::string::npos ? "[" + place.host + "]" : place.host) + ":" +
           std::to_string(place.port);
}

// Why a service that ended before it answered could not serve: its own check of the directory
// file names the first problem in it; when the file is sound, the port is the likely cause.
std::string reason_for_early_end(ProcessServices& processes, const std::filesystem::path& service,
                                 const std::filesystem::path& program_dir,
                                 const ServicePlace& place) {
    const std::filesystem::path stations = program_dir / "stations.xml";
    try {
        const ProcessOutput check =
            processes.run_piped({path_text(service), "check", "--file", path_text(stations),
                                 "--model", path_text(program_dir / "xml-model.xml")},
                                std::chrono::milliseconds(30000));
        // A sound file is reported as "<file>: a valid station directory of N stations".
        std::string problem = check.standard_error + check.standard_output;
        if (!check.timed_out && problem.find(": a valid station directory") == std::string::npos) {
            problem = problem.substr(0, problem.find('\n'));
            return "The station directory in " + path_text(stations) +
                   " cannot be served: " + problem +
                   "\n\nCorrect the file (wavelark-directory check shows the first " +
                   "problem), or replace it with stations.xml.sample.";
        }
    } catch (const ProcessError&) {
    }
    return "The station directory service could not start on " + place_text(place) +
           ". Perhaps another program uses port " + std::to_string(place.port) +
           ": close it, or set directory_server in configuration.ini to a directory service on "
           "your network.";
}

}  // namespace

LocalDirectoryService start_local_directory_service(const DirectoryServer& directory_server,
                                                    const std::filesystem::path& program_dir,
                                                    ProcessServices& processes) {
    return start_local_directory_service(directory_server, program_dir, processes,
                                         [](const std::string& line) { print_line(line); });
}

LocalDirectoryService start_local_directory_service(
    const DirectoryServer& directory_server, const std::filesystem::path& program_dir,
    ProcessServices& processes, const std::function<void(const std::string& line)>& say) {
    const std::optional<ServicePlace> place = local_place(directory_server);
    if (!place) {
        return {};
    }
    if (tcp_connects(place->host, place->port, kProbeLimit)) {
        return {LocalDirectoryService::State::already_running, std::nullopt};
    }
    const std::filesystem::path service = program_dir / kDirectoryServiceFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(service, error)) {
        throw StationDirectoryError(
            "The station directory service " + std::string(kDirectoryServiceFileName) +
            " is missing from " + path_text(program_dir) +
            ". Install Wavelark again, or set directory_server in configuration.ini to a "
            "directory service on your network.");
    }
    const std::filesystem::path stations = program_dir / "stations.xml";
    say("Starting the station directory service on " + place_text(*place) + " with " +
        path_text(stations) + "...");
    ProcessId id = 0;
    try {
        id = processes.start({path_text(service), "--file", path_text(stations), "--model",
                              path_text(program_dir / "xml-model.xml"), "--address", place->host,
                              "--port", std::to_string(place->port), "--parent",
                              std::to_string(current_process_id())});
    } catch (const ProcessError& failure) {
        throw StationDirectoryError("The station directory service could not be started: " +
                                    std::string(failure.what()));
    }
    const auto deadline = std::chrono::steady_clock::now() + kServiceStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (tcp_connects(place->host, place->port, kPollInterval)) {
            return {LocalDirectoryService::State::started, id};
        }
        if (!process_exists(id)) {
            throw StationDirectoryError(
                reason_for_early_end(processes, service, program_dir, *place));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    processes.terminate_child(id);
    throw StationDirectoryError(
        "The station directory service on " + place_text(*place) + " did not answer within " +
        std::to_string(kServiceStartLimit.count() / 1000) + " seconds. Start Wavelark again.");
}

std::string local_service_failure_text(const DirectoryServer& directory_server,
                                       const std::string& error) {
    const std::optional<ServicePlace> place = local_place(directory_server);
    const std::string where =
        place ? place_text(*place) : address_for_output(directory_server.text);
    const std::string port = place ? std::to_string(place->port) : "its port";
    return "Something on this PC answers at " + where +
           ", but not as a station directory service:\n\n     " + error +
           "\n\nClose the program that uses port " + port +
           ", or set directory_server in configuration.ini to a directory service.";
}
