#include "app/close_sequence.h"

#include <cstdio>
#include <cstdlib>

void run_close_sequence(const Settings& config, ProcessServices& processes,
                        const std::filesystem::path& program_dir) {
    persistent_config_write(config, program_dir);
    kill_process(processes, kSshClientFileName);
    std::fflush(stdout);
    std::_Exit(1);
}
