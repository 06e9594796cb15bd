#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "playlists/playlist_import.h"

namespace {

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

PlaylistBytes::PlaylistBytes(PlaylistBytes&& other) noexcept
    : owned_(std::move(other.owned_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      mapped_bytes_(std::exchange(other.mapped_bytes_, 0)) {}

PlaylistBytes& PlaylistBytes::operator=(PlaylistBytes&& other) noexcept {
    if (this != &other) {
        PlaylistBytes old(std::move(*this));
        owned_ = std::move(other.owned_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapping_size_ = std::exchange(other.mapping_size_, 0);
        mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
    }
    return *this;
}

PlaylistBytes::~PlaylistBytes() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mapping_size_);
    }
}

std::string_view PlaylistBytes::text() const {
    if (mapping_ != nullptr) {
        return {static_cast<const char*>(mapping_), mapped_bytes_};
    }
    return owned_;
}

std::size_t PlaylistBytes::slack() const {
    return mapping_ != nullptr ? mapping_size_ - mapped_bytes_ : owned_.capacity() - owned_.size();
}

PlaylistBytes read_playlist_bytes(const std::filesystem::path& file, std::size_t limit) {
    const int fd = file == "-" ? ::dup(STDIN_FILENO) : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw PlaylistError({}, std::string("cannot open it: ") + std::strerror(errno));
    }
    const FileDescriptor opened(fd);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto size = static_cast<std::size_t>(status.st_size);
        if (size > limit) {
            throw PlaylistError({}, too_large(limit));
        }
        // Room for the file and at least one page after it, which stays mapped to zeros: the
        // JSON reader may read a little past the end.
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t room = (size / page + 2) * page;
        void* base = ::mmap(nullptr, room, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            if (::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) !=
                MAP_FAILED) {
                PlaylistBytes bytes;
                bytes.mapping_ = base;
                bytes.mapping_size_ = room;
                bytes.mapped_bytes_ = size;
                return bytes;
            }
            ::munmap(base, room);
        }
    }
    // Standard input, a pipe, an empty file, or one that cannot be mapped: read up to the limit.
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw PlaylistError({}, std::string("cannot read it: ") + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > limit) {
            throw PlaylistError({}, too_large(limit));
        }
    }
    return PlaylistBytes(std::move(bytes));
}
