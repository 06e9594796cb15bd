#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process.h"

extern char** environ;

namespace {

ProcessError system_error(const std::string& what) {
    return ProcessError(what + ": " + std::strerror(errno));
}

// Closes the descriptors it holds when it goes out of scope.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors() {
        for (int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    void close(int& fd) {
        ::close(fd);
        std::replace(fds.begin(), fds.end(), fd, -1);
        fd = -1;
    }
};

// A pipe made while descriptor 0, 1 or 2 is closed would take that number, and dup2 onto
// itself keeps it close-on-exec: move every pipe end above the standard three.
void make_pipe(int ends[2], Descriptors& open) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw system_error("cannot create a pipe");
    }
    for (int i = 0; i < 2; ++i) {
        if (ends[i] < 3) {
            const int moved = ::fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
            ::close(ends[i]);
            ends[i] = moved;
        }
        open.fds.push_back(ends[i]);
        if (ends[i] < 0) {
            throw system_error("cannot create a pipe");
        }
    }
}

std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Starts the child with the file actions given; searches PATH when the program has no slash.
pid_t spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
    if (arguments.empty()) {
        throw ProcessError("no program to start");
    }
    std::vector<char*> argv = argv_of(arguments);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ);
    if (error != 0) {
        throw ProcessError("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
    return pid;
}

// Writes `text` to `fd` as far as the reader takes it. A reader that has gone would raise
// SIGPIPE, which ends the whole program by default: it is held back and discarded here.
// Returns whether all of it went in.
bool write_without_sigpipe(int fd, const std::string& text) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    bool broken = false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            broken = errno == EPIPE;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    if (broken) {
        const timespec no_wait{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return done == text.size();
}

// Waits for child `id` to end, then reaps and forgets it under the lock. Waiting without reaping
// first keeps the number from being reused before it is forgotten, so terminate_child() never
// hits a stranger.
std::optional<int> reap(ProcessServices::Children& children, ProcessId id) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(children.mutex);
    children.running.erase(id);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

// Ends child `id` (SIGKILL) while it is one of `children` not yet reaped, as
// ProcessServices::terminate_child() does.
void end_child(ProcessServices::Children& children, ProcessId id) {
    std::lock_guard lock(children.mutex);
    if (children.running.contains(id)) {
        ::kill(static_cast<pid_t>(id), SIGKILL);
    }
}

// Spawns under the children's lock, so the new child is known before anyone can look for it.
pid_t spawn_child(ProcessServices::Children& children, const std::vector<std::string>& arguments,
                  posix_spawn_file_actions_t* actions) {
    // Descriptors opened elsewhere without close-on-exec (the file server's socket, the window
    // system's) must not leak into children that may outlive this program.
    posix_spawn_file_actions_addclosefrom_np(actions, 3);
    std::lock_guard lock(children.mutex);
    pid_t pid = 0;
    try {
        if (children.refusing) {
            throw ProcessError("cannot start " + arguments.front() + ": the program is closing");
        }
        pid = spawn(arguments, actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(actions);
        throw;
    }
    posix_spawn_file_actions_destroy(actions);
    children.running.insert(pid);
    return pid;
}

}  // namespace

ProcessId ProcessServices::start(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A player or document opener must not write into this program's diagnostics.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn_child(*children_, arguments, &actions);
    std::thread([children = children_, pid] { reap(*children, pid); }).detach();
    return pid;
}

ProcessOutput ProcessServices::run_piped(const std::vector<std::string>& arguments) {
    return run_piped(arguments, std::chrono::milliseconds::max());
}

ProcessOutput ProcessServices::run_piped(const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds time_limit,
                                         const InputAnswer& answer, std::size_t kept_bytes) {
    return start_waiting(arguments)->wait(time_limit, answer, kept_bytes);
}

struct WaitingChild::State {
    std::shared_ptr<ProcessServices::Children> children;
    pid_t pid = 0;
    Descriptors open;
    int input = -1, output = -1, error = -1;
    bool reaped = false;
};

WaitingChild::WaitingChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

WaitingChild::~WaitingChild() {
    if (!state_->reaped) {
        end_child(*state_->children, state_->pid);
        reap(*state_->children, state_->pid);
    }
}

ProcessId WaitingChild::id() const {
    return state_->pid;
}

std::unique_ptr<WaitingChild> ProcessServices::start_waiting(
    const std::vector<std::string>& arguments) {
    auto state = std::make_unique<WaitingChild::State>();
    state->children = children_;
    int input[2], output[2], error[2];
    make_pipe(input, state->open);
    make_pipe(output, state->open);
    make_pipe(error, state->open);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    state->pid = spawn_child(*children_, arguments, &actions);
    state->open.close(input[0]);
    state->open.close(output[1]);
    state->open.close(error[1]);
    state->input = input[1];
    state->output = output[0];
    state->error = error[0];
    return std::unique_ptr<WaitingChild>(new WaitingChild(std::move(state)));
}

bool WaitingChild::has_written_output() const {
    pollfd watched{state_->output, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}

bool WaitingChild::give_input(std::string_view input) {
    if (state_->input < 0) {
        return false;
    }
    // Ended already (not yet reaped): whatever the pipe would take, nobody reads it.
    siginfo_t info{};
    const bool ended =
        ::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == state_->pid;
    const bool written = !ended && write_without_sigpipe(state_->input, std::string(input));
    state_->open.close(state_->input);
    return written;
}

ProcessOutput WaitingChild::wait(std::chrono::milliseconds time_limit, const InputAnswer& answer,
                                 std::size_t kept_bytes) {
    State& state = *state_;
    const auto started = std::chrono::steady_clock::now();
    // Without an answer the child gets no more input: a question it asks ends it instead of
    // waiting.
    if (!answer && state.input >= 0) {
        state.open.close(state.input);
    }

    // Read both pipes as they fill, so a child that writes much to both never blocks on one.
    ProcessOutput result;
    pollfd watched[2] = {{state.output, POLLIN, 0}, {state.error, POLLIN, 0}};
    std::string* sinks[2] = {&result.standard_output, &result.standard_error};
    int open_pipes = 2;
    char buffer[65536];
    while (open_pipes > 0) {
        int wait_ms = -1;
        if (time_limit != std::chrono::milliseconds::max()) {
            const auto left = time_limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started);
            if (left <= std::chrono::milliseconds::zero()) {
                end_child(*state.children, state.pid);
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                left.count(), std::numeric_limits<int>::max()));
        }
        const int ready = ::poll(watched, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            const ssize_t count = ::read(watched[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                const std::size_t room = kept_bytes - std::min(kept_bytes, sinks[i]->size());
                if (room == 0) {
                    continue;  // read away, not kept
                }
                sinks[i]->append(buffer, std::min(room, static_cast<std::size_t>(count)));
                if (i == 1 && state.input >= 0 && answer) {
                    if (const std::optional<std::string> reply = answer(result.standard_error)) {
                        write_without_sigpipe(state.input, *reply);
                        state.open.close(state.input);
                    }
                }
            } else if (count == 0 || errno != EINTR) {
                watched[i].fd = -1;
                --open_pipes;
            }
        }
    }
    const std::optional<int> status = reap(*state.children, state.pid);
    state.reaped = true;
    if (!result.timed_out) {
        result.exit_status = status;
    }
    return result;
}

std::vector<ProcessEntry> ProcessServices::list() const {
    std::vector<ProcessEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator proc("/proc", error);
    if (error) {
        throw ProcessError("cannot read the process table: " + error.message());
    }
    for (const auto& entry : proc) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code link_error;
        auto executable = std::filesystem::read_symlink(entry.path() / "exe", link_error);
        if (link_error)
            continue;  // a kernel thread, a zombie, or not ours to inspect
        entries.push_back({std::stoll(name), executable});
    }
    return entries;
}

void ProcessServices::terminate(ProcessId id) {
    if (::kill(static_cast<pid_t>(id), SIGKILL) != 0) {
        throw system_error("cannot end process " + std::to_string(id));
    }
}

void ProcessServices::open_document(const std::filesystem::path& document) {
    start({"xdg-open", document.string()});
}

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::filesystem::path running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ProcessError("cannot find the running program: " + error.message());
    }
    return path;
}

ProcessId current_process_id() {
    return ::getpid();
}

bool process_exists(ProcessId id) {
    // EPERM: it runs, as another user's.
    return id > 0 && (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}
