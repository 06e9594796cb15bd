#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "playlists/playlist_import.h"

namespace {

// Room after the bytes that the JSON reader may read (simdjson's padding is 64 bytes).
constexpr std::size_t kSlack = 64;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string too_large(std::size_t limit) {
    return "it is larger than " + std::to_string(limit >> 20) +
           " MiB, the limit for an input (full station exports are about 60 MB)";
}

}  // namespace

PlaylistBytes read_playlist_bytes(const std::filesystem::path& file, std::size_t limit) {
    const int fd = file == "-" ? ::dup(STDIN_FILENO) : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw PlaylistError({}, std::string("cannot open it: ") + std::strerror(errno));
    }
    const FileDescriptor opened(fd);
    std::string bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::size_t>(status.st_size);
        if (size > limit) {
            throw PlaylistError({}, too_large(limit));
        }
        bytes.reserve(size + kSlack);
    }
    // Read to the end, whatever the size said: the file may have grown or shrunk meanwhile. The
    // reserved room is filled first, and a full one is grown only when more bytes do come, so
    // a regular file is read into one allocation.
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::string more(kBlock, '\0');
    for (;;) {
        const std::size_t room = bytes.capacity() - bytes.size();
        const std::size_t before = bytes.size();
        ssize_t got = 0;
        if (room > kSlack) {
            const std::size_t want = std::min(kBlock, room - kSlack);
            bytes.resize(before + want);
            got = ::read(fd, bytes.data() + before, want);
            bytes.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
        } else {
            got = ::read(fd, more.data(), more.size());
            if (got > 0) {
                bytes.reserve(before + before / 2 + static_cast<std::size_t>(got) + kSlack);
                bytes.append(more.data(), static_cast<std::size_t>(got));
            }
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw PlaylistError({}, std::string("cannot read it: ") + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() > limit) {
            throw PlaylistError({}, too_large(limit));
        }
    }
    return PlaylistBytes(std::move(bytes));
}
