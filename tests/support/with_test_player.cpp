// with-test-player COMMAND [ARGUMENT...]: runs COMMAND with a fresh headless test player on a bus
// of its own in its environment, then stops the player; exits with COMMAND's status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/test_player.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: with-test-player COMMAND [ARGUMENT...]\n");
        return 2;
    }
    try {
        TestPlayer player;
        ScopedEnvironment environment;
        player.use_in_this_process(environment);
        std::fprintf(stderr, "with-test-player: player %d on %s\n", player.player_id(),
                     player.bus_address().c_str());
        pid_t pid = 0;
        if (const int error = ::posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ)) {
            std::fprintf(stderr, "with-test-player: cannot start %s: %s\n", argv[1],
                         std::strerror(error));
            return 127;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "with-test-player: %s\n", error.what());
        return 1;
    }
}
