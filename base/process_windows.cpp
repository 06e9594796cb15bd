#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include "base/process.h"
#include "base/windows_text.h"

namespace {

ProcessError system_error(const std::string& what) {
    return ProcessError(what + ": " + system_error_text(::GetLastError()));
}

// Closes the handle it holds when it goes out of scope.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset();
        handle_ = std::exchange(other.handle_, nullptr);
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (*this)
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

// Handles are inherited by every child started with inheritance on, not only by the one they
// are meant for: a pipe end caught by another child would keep a reader waiting until that child
// ends. Inheritable handles exist only inside this lock, from their creation until the child
// that needs them has started and they are closed here.
std::mutex& inheritance_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct Started {
    Handle process;
    DWORD id = 0;
};

// Starts the command line of `arguments` with no console window. `startup` carries the standard
// handles when `inherit` is on.
Started create_process(const std::vector<std::string>& arguments, STARTUPINFOW& startup,
                       bool inherit) {
    if (arguments.empty()) {
        throw ProcessError("no program to start");
    }
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring command_line = widen(format_command_line(arguments));
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherit,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                          &info)) {
        throw system_error("cannot start " + arguments[0]);
    }
    ::CloseHandle(info.hThread);
    Started started;
    *started.process.out() = info.hProcess;
    started.id = info.dwProcessId;
    return started;
}

// Forgets child `id` once it has ended. The handle stays open until then, so its number cannot
// pass to another process while terminate_child() may still look it up.
std::optional<int> reap(ProcessServices::Children& children, ProcessId id, Handle process) {
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 0;
    const bool known = ::GetExitCodeProcess(process.get(), &exit_code);
    std::lock_guard lock(children.mutex);
    children.running.erase(id);
    return known ? std::optional<int>(static_cast<int>(exit_code)) : std::nullopt;
}

// Reads `pipe` to its end into `sink`.
// Appends to `sink` what of `bytes` fits within its first `kept_bytes`; returns whether there was
// room for any.
bool keep_some(std::string& sink, const char* bytes, DWORD count, std::size_t kept_bytes) {
    const std::size_t room = kept_bytes - std::min(kept_bytes, sink.size());
    sink.append(bytes, std::min<std::size_t>(room, count));
    return room > 0;
}

// Reads `pipe` to its end, keeping its first `kept_bytes` in `sink`.
void drain(HANDLE pipe, std::string& sink, std::size_t kept_bytes) {
    char buffer[65536];
    DWORD count = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        keep_some(sink, buffer, count, kept_bytes);
    }
}

// A pipe whose `child_end` (0: read end, 1: write end) alone may be inherited, with a buffer of
// about `size` bytes (0: the system's default).
void make_pipe(Handle& read_end, Handle& write_end, int child_end, DWORD size = 0) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, size)) {
        throw system_error("cannot create a pipe");
    }
    HANDLE parent_end = child_end == 0 ? write_end.get() : read_end.get();
    if (!::SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0)) {
        throw system_error("cannot create a pipe");
    }
}

}  // namespace

ProcessId ProcessServices::start(const std::vector<std::string>& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::lock_guard lock(children_->mutex);
    if (children_->refusing) {
        throw ProcessError("cannot start " + arguments.front() + ": the program is closing");
    }
    Started started = create_process(arguments, startup, false);
    const ProcessId id = started.id;
    children_->running.insert(id);
    std::thread([children = children_, id, process = std::move(started.process)]() mutable {
        reap(*children, id, std::move(process));
    }).detach();
    return id;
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
    Started started;
    Handle input, output, error;
    bool reaped = false;
};

WaitingChild::WaitingChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

WaitingChild::~WaitingChild() {
    if (!state_->reaped) {
        ::TerminateProcess(state_->started.process.get(), static_cast<UINT>(-1));
        reap(*state_->children, state_->started.id, std::move(state_->started.process));
    }
}

ProcessId WaitingChild::id() const {
    return state_->started.id;
}

std::unique_ptr<WaitingChild> ProcessServices::start_waiting(
    const std::vector<std::string>& arguments) {
    auto state = std::make_unique<WaitingChild::State>();
    state->children = children_;
    Handle input_read, output_write, error_write;
    {
        std::lock_guard children_lock(children_->mutex);
        if (children_->refusing) {
            throw ProcessError("cannot start " + arguments.front() + ": the program is closing");
        }
        std::lock_guard inheritance_lock(inheritance_mutex());
        // Room for a whole command line, so that giving it never waits on a child still
        // starting.
        make_pipe(input_read, state->input, 0, 65536);
        make_pipe(state->output, output_write, 1);
        make_pipe(state->error, error_write, 1);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input_read.get();
        startup.hStdOutput = output_write.get();
        startup.hStdError = error_write.get();
        state->started = create_process(arguments, startup, true);
        children_->running.insert(state->started.id);
        input_read.reset();
        output_write.reset();
        error_write.reset();
    }
    return std::unique_ptr<WaitingChild>(new WaitingChild(std::move(state)));
}

bool WaitingChild::has_written_output() const {
    DWORD available = 0;
    return ::PeekNamedPipe(state_->output.get(), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0;
}

bool WaitingChild::give_input(std::string_view input) {
    if (!state_->input) {
        return false;
    }
    // Ended already: whatever the pipe would take, nobody reads it.
    bool written = ::WaitForSingleObject(state_->started.process.get(), 0) == WAIT_TIMEOUT;
    for (std::size_t done = 0; written && done < input.size();) {
        DWORD count = 0;
        // A child that has gone breaks the pipe.
        written = ::WriteFile(state_->input.get(), input.data() + done,
                              static_cast<DWORD>(input.size() - done), &count, nullptr) &&
                  count > 0;
        done += count;
    }
    state_->input.reset();
    return written;
}

ProcessOutput WaitingChild::wait(std::chrono::milliseconds time_limit, const InputAnswer& answer,
                                 std::size_t kept_bytes) {
    State& state = *state_;
    // Without an answer the child gets no more input: a question it asks ends it instead of
    // waiting.
    if (!answer) {
        state.input.reset();
    }

    // One reader per pipe, so a child that writes much to both never blocks on either; the
    // error reader also answers the child's questions.
    ProcessOutput result;
    std::thread output_reader(drain, state.output.get(), std::ref(result.standard_output),
                              kept_bytes);
    std::thread error_reader([&] {
        char buffer[65536];
        DWORD count = 0;
        while (::ReadFile(state.error.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) {
            if (!keep_some(result.standard_error, buffer, count, kept_bytes) || !state.input)
                continue;
            if (const std::optional<std::string> reply = answer(result.standard_error)) {
                DWORD written = 0;
                // A child that has gone breaks the pipe; there is nobody left to answer then.
                ::WriteFile(state.input.get(), reply->data(), static_cast<DWORD>(reply->size()),
                            &written, nullptr);
                state.input.reset();
            }
        }
    });
    const DWORD wait_ms = time_limit == std::chrono::milliseconds::max()
                              ? INFINITE
                              : static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(
                                    time_limit.count(), INFINITE - 1));
    if (::WaitForSingleObject(state.started.process.get(), wait_ms) == WAIT_TIMEOUT) {
        ::TerminateProcess(state.started.process.get(), static_cast<UINT>(-1));
        result.timed_out = true;
    }
    // The pipes close once the child has gone, which ends both readers.
    output_reader.join();
    error_reader.join();
    const std::optional<int> status =
        reap(*state.children, state.started.id, std::move(state.started.process));
    state.reaped = true;
    if (!result.timed_out) {
        result.exit_status = status;
    }
    return result;
}

std::vector<ProcessEntry> ProcessServices::list() const {
    std::vector<DWORD> ids(1024);
    DWORD bytes = 0;
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!::EnumProcesses(ids.data(), capacity, &bytes)) {
            throw system_error("cannot read the process table");
        }
        if (bytes < capacity)
            break;
        ids.resize(ids.size() * 2);  // a full buffer may have cut the list short
    }
    ids.resize(bytes / sizeof(DWORD));

    std::vector<ProcessEntry> entries;
    for (DWORD id : ids) {
        Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
        if (!process)
            continue;  // the idle process, a system process, or gone already
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = ::GetModuleFileNameExW(process.get(), nullptr, path.data(),
                                                static_cast<DWORD>(path.size()))) >=
               path.size() - 1) {
            path.resize(path.size() * 2);
        }
        if (length == 0)
            continue;
        path.resize(length);
        entries.push_back({static_cast<ProcessId>(id), std::filesystem::path(path)});
    }
    return entries;
}

void ProcessServices::terminate(ProcessId id) {
    Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id)));
    if (!process) {
        throw system_error("cannot end process " + std::to_string(id));
    }
    if (!::TerminateProcess(process.get(), static_cast<UINT>(-1))) {
        throw system_error("cannot end process " + std::to_string(id));
    }
}

void ProcessServices::open_document(const std::filesystem::path& document) {
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", document.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32; GetLastError holds the reason otherwise.
    if (result <= 32) {
        throw system_error("cannot open " + narrow(document.wstring()));
    }
}

void raise_open_file_limit() {}

std::filesystem::path running_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw system_error("cannot find the running program");
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

ProcessId current_process_id() {
    return ::GetCurrentProcessId();
}

bool process_exists(ProcessId id) {
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!process) {
        // Access denied: it runs, as someone else's.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD exit_code = 0;
    const bool running = ::GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}
