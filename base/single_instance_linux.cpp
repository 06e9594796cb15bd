/*
 * Claims a program directory for one process on Linux and lets later starts ask that process to
 * show its window. claim_single_instance takes an exclusive non-blocking flock on the lock file,
 * then binds and listens on the Unix socket beside it and hands both descriptors to LinuxInstance.
 * Its listener thread serves one connection at a time: a same-user peer that sends the request
 * line gets the show callback run, or the request marked pending until a callback is registered,
 * and then the answer line. ask_running_instance_to_show retries connecting until its deadline,
 * sends the request and waits for that answer.
 */
#include "base/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr const char* kLockName = "wavelark.lock";
constexpr const char* kSocketName = "wavelark.socket";
// Both messages end in a newline, where read_within stops; sizeof counts the terminating zero, so
// their lengths are sizeof minus one.
constexpr const char kRequest[] = "show\n";
constexpr const char kAnswer[] = "ok\n";
// How long the running program waits for a connected peer's request: it is a few bytes.
constexpr int kRequestWaitMs = 1000;

// Reads errno, so it must run before anything that can change errno, such as the close calls that
// follow it below.
std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The socket's address in `program_dir`. A path too long for a socket address is reached
// through the directory's descriptor in /proc, which any length of path fits.
struct SocketPlace {
    sockaddr_un address{};
    int directory_fd = -1;

    explicit SocketPlace(const std::filesystem::path& program_dir) {
        address.sun_family = AF_UNIX;
        std::string path = (program_dir / kSocketName).string();
        // sun_path also needs room for the terminating zero, so a path of exactly its size takes
        // the /proc route too.
        if (path.size() >= sizeof address.sun_path) {
            directory_fd = ::open(program_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            path = "/proc/self/fd/" + std::to_string(directory_fd) + "/" + kSocketName;
        }
        std::memcpy(address.sun_path, path.c_str(),
                    std::min(path.size() + 1, sizeof address.sun_path));
    }
    ~SocketPlace() {
        if (directory_fd >= 0) {
            ::close(directory_fd);
        }
    }
    SocketPlace(const SocketPlace&) = delete;
    SocketPlace& operator=(const SocketPlace&) = delete;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// The peer's user comes from the kernel through SO_PEERCRED and is compared with this process's
// real user id; a failed query counts as a different user.
bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

// Reads up to `size` bytes from `fd` within `wait_ms`; the number read.
std::size_t read_within(int fd, char* buffer, std::size_t size, int wait_ms) {
    // Ends at the first newline, at end of stream, on a read error, or when poll times out; each
    // poll may wait the full wait_ms again.
    std::size_t got = 0;
    while (got < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) {
            break;
        }
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (std::memchr(buffer, '\n', got)) {
            break;
        }
    }
    return got;
}

class LinuxInstance : public SingleInstance {
  public:
    // Takes ownership of both descriptors and starts listening at once, so a request that arrives
    // before on_show_request is kept as pending.
    LinuxInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {
        listener_ = std::thread([this] { listen(); });
    }

    ~LinuxInstance() override {
        // Wakes the accept, so the listener ends.
        ::shutdown(listen_fd_, SHUT_RDWR);
        // Joined before the descriptors close, so the listener never calls accept on a closed
        // descriptor.
        listener_.join();
        ::close(listen_fd_);
        ::close(lock_fd_);
    }

    // A request that arrived while no callback was set is delivered here once, on the caller's
    // thread and outside the mutex; an empty function just clears the callback.
    void on_show_request(std::function<void()> show) override {
        bool pending = false;
        {
            const std::lock_guard lock(mutex_);
            show_ = show;
            pending = std::exchange(pending_, false);
        }
        if (pending && show) {
            show();
        }
    }

  private:
    // EINTR and ECONNABORTED retry; any other failure, including the one that shutdown in the
    // destructor causes, ends the thread.
    void listen() {
        for (;;) {
            const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            serve(connection);
            ::close(connection);
        }
    }

    void serve(int connection) {
        if (!same_user(connection)) {
            return;
        }
        // At most the request's five bytes are read; anything else, or fewer bytes before the wait
        // ends, is dropped without an answer.
        char request[sizeof kRequest] = {};
        const std::size_t got =
            read_within(connection, request, sizeof request - 1, kRequestWaitMs);
        if (std::string_view(request, got) != std::string_view(kRequest, sizeof kRequest - 1)) {
            return;
        }
        std::function<void()> show;
        {
            const std::lock_guard lock(mutex_);
            show = show_;
            // Marks the request pending only while no callback is set; when one is set, an older
            // pending mark is cleared.
            pending_ = !show;
        }
        if (show) {
            show();
        }
        // Sent after show returns, so the asker's wait covers the show call; MSG_NOSIGNAL keeps a
        // closed peer from raising SIGPIPE.
        [[maybe_unused]] const ssize_t sent =
            ::send(connection, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    }

    const int lock_fd_;
    const int listen_fd_;
    std::mutex mutex_;
    std::function<void()> show_;
    bool pending_ = false;
    std::thread listener_;
};

}  // namespace

InstanceClaim claim_single_instance(const std::filesystem::path& program_dir) {
    const std::filesystem::path lock_path = program_dir / kLockName;
    // Created when absent and not deleted here; only the flock on it matters, not its content.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
        return {nullptr, false, system_error("cannot open " + lock_path.string())};
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another process holds the lock; any other error is reported as a
        // failure to claim.
        const bool held = errno == EWOULDBLOCK;
        InstanceClaim claim{nullptr, held,
                            held ? "" : system_error("cannot lock " + lock_path.string())};
        ::close(lock_fd);
        return claim;
    }
    // Holding the lock, this process owns the socket's name: one left by a program that
    // crashed is replaced.
    const SocketPlace place(program_dir);
    ::unlink(place.address.sun_path);
    const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only the user may connect; the peer's user is checked as well, since the mode is set only
    // once the name exists (a umask would change it for every thread).
    const bool bound = listen_fd >= 0 && ::bind(listen_fd, place.get(), sizeof place.address) == 0;
    if (!bound || ::chmod(place.address.sun_path, 0600) != 0 || ::listen(listen_fd, 8) != 0) {
        InstanceClaim claim{
            nullptr, false,
            system_error("cannot listen on " + (program_dir / kSocketName).string())};
        if (listen_fd >= 0) {
            ::close(listen_fd);
        }
        ::close(lock_fd);
        return claim;
    }
    // Thread creation or allocation may throw; the descriptors are then closed here, since an
    // instance whose constructor failed never owned them.
    try {
        return {std::make_unique<LinuxInstance>(lock_fd, listen_fd), false};
    } catch (const std::exception& error) {
        ::close(listen_fd);
        ::close(lock_fd);
        return {nullptr, false, error.what()};
    }
}

bool ask_running_instance_to_show(const std::filesystem::path& program_dir,
                                  std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const SocketPlace place(program_dir);
    // The running program may have taken the lock a moment before it listens.
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        // A connection alone proves nothing: success needs the same-user check, the whole request
        // sent and the exact answer within the time left.
        if (::connect(fd, place.get(), sizeof place.address) == 0) {
            bool shown = false;
            if (same_user(fd) && ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(sizeof kRequest - 1)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                char answer[sizeof kAnswer] = {};
                const std::size_t got =
                    read_within(fd, answer, sizeof answer - 1,
                                static_cast<int>(std::max<long long>(left.count(), 1)));
                shown =
                    std::string_view(answer, got) == std::string_view(kAnswer, sizeof kAnswer - 1);
            }
            ::close(fd);
            return shown;
        }
        ::close(fd);
        // No socket or no listener yet: retry every 20 ms until the deadline, with at least one
        // attempt made.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
