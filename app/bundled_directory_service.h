#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/process.h"
#include "stations/stream_lookup.h"

// The directory service that ships beside the program: start-up starts it when the directory
// address in use is on this PC (a loopback address) and nothing answers there, so the program
// works on its own, started from a menu or a file manager.

// The service's file name in the program directory.
#ifdef WAVELARK_WINDOWS
inline constexpr const char* kDirectoryServiceFileName = "wavelark-directory.exe";
#else
inline constexpr const char* kDirectoryServiceFileName = "wavelark-directory";
#endif

// How long start-up waits for a service it started to answer: the service reads its whole
// directory file before it listens.
inline constexpr std::chrono::milliseconds kServiceStartLimit{10000};

// What start-up found at the directory address.
struct LocalDirectoryService {
    enum class State {
        // Not an http address on this PC: a service elsewhere, left to the download.
        elsewhere,
        // Something already answers there (another remote's service, or scripts/run's).
        already_running,
        // Nothing answered, and the bundled service now runs there.
        started,
        // stations.xml is broken and no good copy of it could be served: no service runs.
        without_stations,
    };
    State state = State::elsewhere;
    // The service this program started, for the close sequence to end.
    std::optional<ProcessId> process;
    // When stations.xml is broken: the box's text (its mistake, what is served instead, what
    // to do). Empty when the service serves stations.xml.
    std::string damaged_stations = {};
};

// The copy of stations.xml kept at each start that served it, for a start after a broken edit.
inline constexpr const char* kLastGoodStationsFileName = "stations.xml.last-good";

// Makes sure a directory service answers at `directory_server` (scheme and host, e.g.
// "http://127.0.0.1:8731") when it is a loopback http address: when nothing accepts a connection
// there within a second, writes one line and starts `wavelark-directory` from `program_dir` on
// that address and port with the program directory's stations.xml and xml-model.xml, ending
// when this process ends, then waits up to kServiceStartLimit until it answers. Throws
// StationDirectoryError whose what() is the text of the "Whoops..." box (what went wrong and
// what to do) when the service is missing, ends before it answers with stations.xml sound (the
// port taken) or does not answer in time; a service that does not answer is ended. A broken
// stations.xml is no such failure: the service then serves stations.xml.last-good when there is
// one (state started), else none runs (without_stations), and `damaged_stations` says so.
LocalDirectoryService start_local_directory_service(const DirectoryServer& directory_server,
                                                    const std::filesystem::path& program_dir,
                                                    ProcessServices& processes);
// The same, with its line written through `say` instead of print_line.
LocalDirectoryService start_local_directory_service(
    const DirectoryServer& directory_server, const std::filesystem::path& program_dir,
    ProcessServices& processes, const std::function<void(const std::string& line)>& say);

// Copies stations.xml in `program_dir` to stations.xml.last-good beside it in one step, once
// the service has served it at start-up. A failure is reported in one line.
void keep_last_good_stations(const std::filesystem::path& program_dir);

// The "Whoops..." box text for a directory download from `directory_server` that failed with
// `error` although something answered there on this PC: it is no directory service, or a broken
// one.
std::string local_service_failure_text(const DirectoryServer& directory_server,
                                       const std::string& error);
