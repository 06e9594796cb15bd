/*
 * Loads the station directory: picks the service address from configuration.ini or the build's
 * default, starts the bundled service when needed, downloads the stations and builds the chooser
 * lists. DirectoryLoader runs that on its own thread from construction and holds its progress
 * lines until release_lines. take joins the thread, releases the lines and hands over the result
 * or rethrows the worker's exception.
 */
#include "app/directory_load.h"

#include <stdexcept>

#include "app/bundled_directory_service.h"
#include "base/diagnostics.h"
#include "net/web_address.h"
#include "settings/startup_settings.h"
#include "stations/station_directory.h"

namespace {

// The build's directory service.
DirectoryServer default_directory_server() {
    std::optional<DirectoryServer> server = parse_directory_server(WAVELARK_DIRECTORY_SERVER);
    if (!server) {
        throw std::runtime_error("the directory service address it was built with, " +
                                 address_for_output(WAVELARK_DIRECTORY_SERVER) +
                                 ", is not an http:// or https:// address");
    }
    return std::move(*server);
}

// The directory service: `directory_server` from configuration.ini, else the build's default. A
// value that is not an http:// or https:// address (scheme in any letter case) is not used.
// Taken apart here once; everything after uses the parts.
DirectoryServer directory_server_to_use(const std::filesystem::path& program_dir,
                                        const LineSink& say) {
    // Read apart from the rest of start-up's settings, which write their own lines.
    const std::optional<std::string> setting =
        directory_server_setting(read_configuration_file(program_dir));
    // No directory_server setting: the build's address is used and no line is written.
    if (!setting) {
        return default_directory_server();
    }
    const std::string& configured = *setting;
    std::optional<DirectoryServer> server = parse_directory_server(configured);
    if (!server) {
        // A bad configured value is reported through say, not thrown: start-up goes on with the
        // build's address.
        say("Not using directory_server = " + address_for_output(configured) +
            " from configuration.ini: it is not an http:// or https:// address");
        return default_directory_server();
    }
    return std::move(*server);
}

}  // namespace

LoadedDirectory load_station_directory(const std::filesystem::path& program_dir,
                                       ProcessServices& processes, const LineSink& say) {
    // The other three parts are filled below; service keeps state elsewhere until
    // start_local_directory_service returns, which the catch relies on.
    LoadedDirectory loaded{directory_server_to_use(program_dir, say), {}, {}, {}};
    // The bundled service is started first when the address is this PC's and nothing answers.
    LocalDirectoryService& service = loaded.service;
    try {
        service =
            start_local_directory_service(loaded.directory_server, program_dir, processes, say);
        // With a broken stations.xml and no copy served, nothing runs at the address, so no
        // download is tried and the lookup starts empty.
        loaded.streams =
            StreamLookup(service.state == LocalDirectoryService::State::without_stations
                             ? std::vector<StationRecord>{}
                             : update_stations_list(loaded.directory_server.text, program_dir, say),
                         loaded.directory_server);
    } catch (const StationDirectoryError& error) {
        // Only when something was already answering on this PC is the error reworded: a failed
        // download from it means that listener is no directory service. When
        // start_local_directory_service itself threw, service is still elsewhere and the error
        // passes on unchanged.
        if (service.state == LocalDirectoryService::State::already_running) {
            throw StationDirectoryError(
                local_service_failure_text(loaded.directory_server, error.what()));
        }
        throw;
    }
    loaded.station_lists = build_station_lists(loaded.streams.stations(), loaded.streams.index());
    return loaded;
}

DirectoryLoader::DirectoryLoader(std::filesystem::path program_dir, ProcessServices& processes)
    : worker_([this, program_dir = std::move(program_dir), &processes] {
          // Every exception is caught on the worker and kept in error_ for take to rethrow on the
          // caller's thread; one escaping the thread function would end the process.
          try {
              loaded_ = load_station_directory(program_dir, processes,
                                               [this](const std::string& line) { say(line); });
          } catch (...) {
              error_ = std::current_exception();
          }
      }) {}

DirectoryLoader::~DirectoryLoader() {
    // The thread is no longer joinable once take has joined it, so the destructor waits only when
    // take was never called.
    if (worker_.joinable()) {
        worker_.join();
    }
}

void DirectoryLoader::say(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // Before release the line is kept, as the banner has not been written yet; the lock orders
    // this against release_lines, so no held line is lost or written twice.
    if (released_) {
        print_line(line);
    } else {
        held_.push_back(line);
    }
}

void DirectoryLoader::release_lines() {
    const std::lock_guard lock(mutex_);
    // Held lines are printed under the lock, so a line the worker says meanwhile waits and comes
    // after them, keeping their order.
    for (const std::string& line : held_) {
        print_line(line);
    }
    held_.clear();
    released_ = true;
}

LoadedDirectory DirectoryLoader::take() {
    // Joining first makes loaded_ and error_ readable without the lock; a second call would join a
    // thread that is no longer joinable, which throws std::system_error.
    worker_.join();
    release_lines();
    if (error_) {
        std::rethrow_exception(error_);
    }
    // loaded_ is set whenever error_ is not, since the worker assigns one or the other.
    return std::move(*loaded_);
}
