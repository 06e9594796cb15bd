#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using ProcessId = std::int64_t;

// A program could not be started, listed, terminated or opened; the message says why.
class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Everything a piped child wrote before it ended.
struct ProcessOutput {
    std::string standard_output;
    std::string standard_error;
    // Whether the child was ended because its time limit passed (run_piped with a limit).
    bool timed_out = false;
    // The status the child ended with; nothing when a signal or its time limit ended it.
    std::optional<int> exit_status = {};
};

// Answers what a child asks on its standard error. Called with all the error output so far each
// time more of it arrives; returns the text to write to the child's standard input, which is then
// closed (an empty text only closes it), or nothing to keep the input open and wait for more.
using InputAnswer = std::function<std::optional<std::string>(const std::string& standard_error)>;

class ProcessServices;

// A child started with its three standard streams on pipes whose input stays open until it is
// given (ProcessServices::start_waiting): a program started ahead of the moment its input is
// known. It is one of its ProcessServices' children like any other (the close sequence ends it).
// Going out of scope ends the child if it still runs. Used by one thread at a time.
class WaitingChild {
  public:
    ~WaitingChild();
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    ProcessId id() const;
    // Whether the child has written anything to its standard output yet; takes nothing from it.
    bool has_written_output() const;
    // Writes `input` to the child's standard input and closes it. Returns false when the child
    // had ended before, or when its input broke before all of `input` went in (it ended).
    bool give_input(std::string_view input);
    // As ProcessServices::run_piped() with a limit: collects both outputs until the child ends,
    // ending it once `time_limit` has passed since this call. With `answer` the input stays open
    // for it (unless given already); without one it is closed now. Call it once.
    ProcessOutput wait(std::chrono::milliseconds time_limit, const InputAnswer& answer = nullptr,
                       std::size_t kept_bytes = std::numeric_limits<std::size_t>::max());

    struct State;  // per operating system

  private:
    friend class ProcessServices;
    explicit WaitingChild(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct ProcessEntry {
    ProcessId id = 0;
    std::filesystem::path executable;  // full path of the main executable
};

// The operating system's process services. One object serves the whole run and may be used from
// several threads at once. It remembers which processes it started and that still run, so that
// clean-up never touches another program's processes.
class ProcessServices {
  public:
    // Starts `arguments` (program path first) with no console window and no pipes, and returns
    // once it runs; the child is not waited for. Throws ProcessError when it cannot start.
    ProcessId start(const std::vector<std::string>& arguments);

    // Starts `arguments` with its standard input at end of file and both outputs on pipes,
    // collects both outputs while waiting for its end, and returns them. Throws ProcessError when
    // it cannot start.
    ProcessOutput run_piped(const std::vector<std::string>& arguments);

    // As run_piped() above, but ends the child (as terminate() does) once `time_limit` has
    // passed since its start, and then returns what it wrote so far with timed_out set. Without
    // `answer` its standard input is at end of file from the start; with one it stays open until
    // `answer` gives a text (see InputAnswer) or the child ends. `answer` is called on
    // one thread at a time, before this returns. Of each output only the first `kept_bytes` are
    // kept (and given to `answer`); the rest is read and dropped, so a child that writes without
    // end neither grows this process nor blocks. Throws ProcessError when the child cannot start.
    ProcessOutput run_piped(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds time_limit,
                            const InputAnswer& answer = nullptr,
                            std::size_t kept_bytes = std::numeric_limits<std::size_t>::max());

    // Starts `arguments` with no console window and all three standard streams on pipes, and
    // returns at once: the child waits for its input (see WaitingChild). Throws ProcessError
    // when it cannot start.
    std::unique_ptr<WaitingChild> start_waiting(const std::vector<std::string>& arguments);

    // Every running process that can be inspected, with its executable's full path. Throws
    // ProcessError when the process table cannot be read.
    std::vector<ProcessEntry> list() const;

    // Ends process `id` with exit code -1 (on Linux: SIGKILL). Throws ProcessError when it is
    // gone or may not be ended.
    void terminate(ProcessId id);

    // Opens `document` in the desktop's application for its type, without waiting for it.
    // Throws ProcessError when no opener can be started.
    void open_document(const std::filesystem::path& document);

    // Terminates `id` as terminate() does, but only while it is a child this object started
    // that has not been reaped yet (so its number cannot have passed to another process).
    // Returns whether it did.
    bool terminate_child(ProcessId id);

    // Whether `id` is a child this object started that still runs (not yet reaped).
    bool child_running(ProcessId id) const;

    // The children started here and not yet reaped. Shared with the threads that reap children
    // started without waiting, which may outlive this object.
    struct Children {
        std::mutex mutex;
        std::set<ProcessId> running;
        // Set by refuse_new_processes(); checked under `mutex` by every start.
        bool refusing = false;
    };

    // From now on every start throws ProcessError instead of starting a process. The close
    // sequence calls it before it ends the children: a worker that would start one in between
    // (a new upstream connection once its command was ended) could leave it running after the
    // program.
    void refuse_new_processes();

  private:
    std::shared_ptr<Children> children_ = std::make_shared<Children>();
};

// Terminates every process this program started, still running, whose executable path contains
// `filename` without regard to letter case. A failure for one process is ignored.
void kill_process(ProcessServices& processes, std::string_view filename);

// Raises this process's soft limit on open files to its hard limit, so that it keeps
// descriptors for its own files (the settings it saves on close) while network peers hold
// connections. Never fails: a limit that cannot be raised is left as it is. Nothing to do on
// Windows, which has no such limit.
void raise_open_file_limit();

// The full path of the running executable.
std::filesystem::path running_executable();

// The identifier of this process.
ProcessId current_process_id();

// Whether a process with identifier `id` runs now (it may be another program's, under a reused
// identifier).
bool process_exists(ProcessId id);

// The arguments as one command line under the Windows rules (those of CommandLineToArgvW): an
// argument that is empty or holds white space or a double quote is enclosed in double quotes,
// inner double quotes are escaped and backslashes before them doubled, so each argument reaches
// the program unchanged. Windows starts programs with this line; elsewhere it is what the
// diagnostics show.
std::string format_command_line(const std::vector<std::string>& arguments);
