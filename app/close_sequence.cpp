#include "app/close_sequence.h"

#include "app/bundled_directory_service.h"
#include "base/diagnostics.h"
#include "targets/ssh_client.h"

void run_close_sequence(const Settings& config, ProcessServices& processes,
                        const std::filesystem::path& program_dir) {
    persistent_config_write(config, program_dir);
    // No worker may start a client (or anything else) once the ending has begun.
    processes.refuse_new_processes();
    kill_process(processes, kSshClientFileName);
    // The directory service this program started for itself (another program's is not its).
    kill_process(processes, kDirectoryServiceFileName);
    end_program();
}
