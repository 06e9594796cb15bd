#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/utf8_path.h"
#include "directory/edit_lock.h"

EditLock::EditLock(const std::filesystem::path& directory_file) {
    const std::filesystem::path file = lock_file(directory_file);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        throw EditLockError("cannot open the lock file " + path_text(file) + ": " +
                            std::strerror(errno));
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw EditLockError("cannot lock " + path_text(file) + ": " + std::strerror(error));
        }
    }
    handle_ = fd;
}

EditLock::~EditLock() {
    ::close(static_cast<int>(handle_));
}
