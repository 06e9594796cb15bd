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
    };
    State state = State::elsewhere;
    // The service this program started, for the close sequence to end.
    std::optional<ProcessId> process;
};

// Makes sure a directory service answers at `directory_server` (scheme and host, e.g.
// "http://127.0.0.1:8731") when it is a loopback http address: when nothing accepts a connection
// there within a second, writes one line and starts `wavelark-directory` from `program_dir` on
// that address and port with the program directory's stations.xml and xml-model.xml, ending
// when this process ends, then waits up to kServiceStartLimit until it answers. Throws
// StationDirectoryError whose what() is the text of the "Whoops..." box (what went wrong and
// what to do) when the service is missing, ends before it answers (a broken stations.xml, the
// port taken) or does not answer in time; a service that does not answer is ended.
LocalDirectoryService start_local_directory_service(const DirectoryServer& directory_server,
                                                    const std::filesystem::path& program_dir,
                                                    ProcessServices& processes);
// The same, with its line written through `say` instead of print_line.
LocalDirectoryService start_local_directory_service(
    const DirectoryServer& directory_server, const std::filesystem::path& program_dir,
    ProcessServices& processes, const std::function<void(const std::string& line)>& say);

// The "Whoops..." box text for a directory download from `directory_server` that failed with
// `error` although something answered there on this PC: it is no directory service, or a broken
// one.
std::string local_service_failure_text(const DirectoryServer& directory_server,
                                       const std::string& error);
