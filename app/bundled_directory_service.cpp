/*
 * Makes sure a station directory service answers at a loopback http address. It probes the port,
 * starts the bundled executable on stations.xml when nothing answers, and polls until the service
 * accepts connections or exits. When the started service exits early, the service's own check
 * tells a broken stations.xml from a taken port. A broken file leads to a second start on the last
 * good copy, or to running without stations, each with the text for the user's box. The file also
 * keeps that last good copy and words the box for a listener that is no directory service.
 */
#include "app/bundled_directory_service.h"

#include <thread>

#include "base/atomic_file.h"
#include "base/diagnostics.h"
#include "base/utf8_path.h"
#include "net/host_addresses.h"
#include "net/web_address.h"
#include "stations/station_directory.h"
#include "stations/stream_lookup.h"

namespace {

// kProbeLimit bounds only the first check for a service that is already running.
constexpr std::chrono::milliseconds kProbeLimit{1000};
constexpr std::chrono::milliseconds kPollInterval{50};

// The host the service binds and the probes connect to, with the port as a number.
struct ServicePlace {
    std::string host;  // numeric, as the service's --address takes it
    int port = 0;
};

std::optional<ServicePlace> local_place(const DirectoryServer& directory_server) {
    const WebAddress& address = directory_server.address;
    // An https address, or a host off this PC, is another machine's business: nothing is probed or
    // started.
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
        // No port in the address means http's default 80; a port stoi cannot read drops the whole
        // place, so nothing is probed or started.
        place.port = address.port.empty() ? 80 : std::stoi(address.port);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return place;
}

std::string place_text(const ServicePlace& place) {
    // IPv6 hosts go back into brackets for the text, so host ::1 on port 8731 reads "[::1]:8731".
    return (place.host.find(':') != std::string::npos ? "[" + place.host + "]" : place.host) + ":" +
           std::to_string(place.port);
}

// The first problem the service's own check finds in directory file `file` (with its line),
// or nothing when the file is sound.
std::optional<std::string> directory_file_problem(ProcessServices& processes,
                                                  const std::filesystem::path& service,
                                                  const std::filesystem::path& file,
                                                  const std::filesystem::path& program_dir) {
    // A ProcessError while running the check, or a check that runs past 30 seconds, counts as no
    // problem found.
    try {
        const ProcessOutput check =
            processes.run_piped({path_text(service), "check", "--file", path_text(file), "--model",
                                 path_text(program_dir / "xml-model.xml")},
                                std::chrono::milliseconds(30000));
        // A sound file is reported as "<file>: a valid station directory of N stations".
        std::string problem = check.standard_error + check.standard_output;
        // Any output without the success phrase is a problem, and only its first line is kept;
        // standard error comes first so the check's complaint leads.
        if (!check.timed_out && problem.find(": a valid station directory") == std::string::npos) {
            return problem.substr(0, problem.find('\n'));
        }
    } catch (const ProcessError&) {
    }
    return std::nullopt;
}

std::string port_taken_text(const ServicePlace& place) {
    return "The station directory service could not start on " + place_text(place) +
           ". Perhaps another program uses port " + std::to_string(place.port) +
           ": close it, or set directory_server in configuration.ini to a directory service on "
           "your network.";
}

// Starts the service on `file` and waits until it answers there. Nothing when it ended before
// it answered; throws StationDirectoryError when it cannot be started or does not answer.
std::optional<ProcessId> start_service(ProcessServices& processes,
                                       const std::filesystem::path& service,
                                       const std::filesystem::path& file,
                                       const std::filesystem::path& program_dir,
                                       const ServicePlace& place,
                                       const std::function<void(const std::string& line)>& say) {
    // The line goes out before the start, so the user sees why start-up may wait up to
    // kServiceStartLimit.
    say("Starting the station directory service on " + place_text(place) + " with " +
        path_text(file) + "...");
    ProcessId id = 0;
    try {
        id = processes.start({path_text(service), "--file", path_text(file), "--model",
                              path_text(program_dir / "xml-model.xml"), "--address", place.host,
                              "--port", std::to_string(place.port), "--parent",
                              std::to_string(current_process_id())});
    } catch (const ProcessError& failure) {
        throw StationDirectoryError("The station directory service could not be started: " +
                                    std::string(failure.what()));
    }
    // Each round tries a connection for up to kPollInterval and then sleeps as long, so the 10
    // second limit gives roughly 50 to 100 rounds.
    const auto deadline = std::chrono::steady_clock::now() + kServiceStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (tcp_connects(place.host, place.port, kPollInterval)) {
            return id;
        }
        // A service that has exited can no longer answer; returning nothing lets the caller find
        // out why instead of waiting out the limit.
        if (!process_exists(id)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // A service that neither answered nor ended is stopped before the error, so it does not keep
    // holding the port.
    processes.terminate_child(id);
    throw StationDirectoryError(
        "The station directory service on " + place_text(place) + " did not answer within " +
        std::to_string(kServiceStartLimit.count() / 1000) + " seconds. Start Wavelark again.");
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
    // Whatever already answers is left alone; whether it really is a directory service shows only
    // when the download from it fails.
    if (tcp_connects(place->host, place->port, kProbeLimit)) {
        return {LocalDirectoryService::State::already_running, std::nullopt};
    }
    const std::filesystem::path service = program_dir / kDirectoryServiceFileName;
    std::error_code error;
    // The executable is looked for only after the probe, so a service that is already running does
    // not need it beside the program.
    if (!std::filesystem::is_regular_file(service, error)) {
        throw StationDirectoryError(
            "The station directory service " + std::string(kDirectoryServiceFileName) +
            " is missing from " + path_text(program_dir) +
            ". Install Wavelark again, or set directory_server in configuration.ini to a "
            "directory service on your network.");
    }
    const std::filesystem::path stations = program_dir / "stations.xml";
    // A start that answers serves stations.xml as it is; only a start that ended early leads to
    // the check below.
    if (const std::optional<ProcessId> id =
            start_service(processes, service, stations, program_dir, *place, say)) {
        return {LocalDirectoryService::State::started, id};
    }
    std::optional<std::string> problem =
        directory_file_problem(processes, service, stations, program_dir);
    // The service ended, yet its check finds stations.xml sound: the early end is put down to the
    // port, and start-up stops with that text.
    if (!problem) {
        throw StationDirectoryError(port_taken_text(*place));
    }
    // The check names the file first; the box names it once.
    if (const std::string named = path_text(stations) + ": "; problem->starts_with(named)) {
        problem->erase(0, named.size());
    }
    // A mistake in the user's file must not cost the remote: it goes on with the copy of the
    // last start that served the file, or with no stations. The file itself is left alone, so
    // that nothing in it (imported stations among them) is lost.
    const std::string mistake =
        "The station directory " + path_text(stations) + " has a mistake: " + *problem + "\n\n";
    const std::string advice =
        "\n\nCorrect that line of stations.xml (wavelark-directory check names the first "
        "problem) and start Wavelark again: all your stations, imported ones included, are "
        "still in it.";
    const std::filesystem::path last_good = program_dir / kLastGoodStationsFileName;
    // The last good copy is tried only when it is a regular file; if the service ends early on it
    // too, start-up goes on without stations instead of throwing.
    if (std::filesystem::is_regular_file(last_good, error)) {
        if (const std::optional<ProcessId> id =
                start_service(processes, service, last_good, program_dir, *place, say)) {
            // State started with a non-empty damaged_stations tells start-up that the stations
            // served are the last good copy's.
            return {LocalDirectoryService::State::started, id,
                    mistake +
                        "Wavelark goes on with the stations of its last good start (kept in " +
                        path_text(last_good) + "); volume and speech work as usual." + advice};
        }
    }
    // No process id: nothing runs at the address, and load_station_directory then skips the
    // download.
    return {
        LocalDirectoryService::State::without_stations, std::nullopt,
        mistake + "Wavelark goes on without stations; volume and speech work as usual." + advice};
}

void keep_last_good_stations(const std::filesystem::path& program_dir) {
    const std::filesystem::path last_good = program_dir / kLastGoodStationsFileName;
    // The copy goes to a temporary first, so a failed copy leaves the existing last good file
    // untouched.
    const std::filesystem::path temporary = temporary_sibling(last_good);
    try {
        std::filesystem::copy_file(program_dir / "stations.xml", temporary,
                                   std::filesystem::copy_options::overwrite_existing);
        replace_file(temporary, last_good);
    } catch (const std::exception& failure) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        print_line("Could not keep a copy of the stations as " + path_text(last_good) + ": " +
                   failure.what());
    }
}

std::string local_service_failure_text(const DirectoryServer& directory_server,
                                       const std::string& error) {
    const std::optional<ServicePlace> place = local_place(directory_server);
    // Without a usable loopback place, the box names the configured address text and says "its
    // port" instead of a number.
    const std::string where =
        place ? place_text(*place) : address_for_output(directory_server.text);
    const std::string port = place ? std::to_string(place->port) : "its port";
    return "Something on this PC answers at " + where +
           ", but not as a station directory service:\n\n     " + error +
           "\n\nClose the program that uses port " + port +
           ", or set directory_server in configuration.ini to a directory service.";
}
