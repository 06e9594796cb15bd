#include "app/close_sequence.h"

#include "base/diagnostics.h"
#include "targets/ssh_client.h"

void run_close_sequence(const Settings& config, ProcessServices& processes,
                        const std::filesystem::path& program_dir) {
    persistent_config_write(config, program_dir);
    kill_process(processes, kSshClientFileName);
    end_program();
}
