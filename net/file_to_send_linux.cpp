#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/file_response.h"
#include "net/file_to_send.h"

FileToSend& FileToSend::operator=(FileToSend&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        size_ = other.size_;
        fd_ = other.release();
    }
    return *this;
}

FileToSend::~FileToSend() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileToSend open_file_to_send(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {};
    }
    // Opened without blocking so that a FIFO put in its place cannot hang the server; a regular
    // file is read in blocking mode, as the library expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, static_cast<std::uint64_t>(status.st_size)};
}

MHD_Response* respond_with_file(int fd, std::uint64_t first, std::uint64_t length) {
    // Sent straight from the open file (sendfile); a rename over the file leaves this one as it
    // was, and the response closes it when done.
    MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, fd, first);
    if (response == nullptr) {
        ::close(fd);
    }
    return response;
}
