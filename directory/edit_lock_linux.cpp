/*
 * Takes the edit lock with flock on a lock file that open creates when it is missing. A
 * non-blocking try repeats every kRetry until the wait ends, and the destructor closes the
 * descriptor, which drops the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/utf8_path.h"
#include "directory/edit_lock.h"

EditLock::EditLock(const std::filesystem::path& directory_file, std::chrono::milliseconds wait,
                   const std::function<void()>& waiting) {
    const std::filesystem::path file = lock_file(directory_file);
    // O_CLOEXEC keeps programs that this process starts from inheriting the descriptor, and with
    // it the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        throw EditLockError("cannot open the lock file " + path_text(file) + ": " +
                            std::strerror(errno));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK) {
            ::close(fd);
            throw EditLockError("cannot lock " + path_text(file) + ": " + std::strerror(error));
        }
        // This is checked only after a failed try, so a wait of 0 still makes one attempt; 10000
        // ms at 50 ms per retry is about 200 tries.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            throw EditLockBusy(busy_reason(file, wait));
        }
        if (!told && waiting) {
            waiting();
        }
        told = true;
        std::this_thread::sleep_for(kRetry);
    }
    handle_ = fd;
}

EditLock::~EditLock() {
    ::close(static_cast<int>(handle_));
}
