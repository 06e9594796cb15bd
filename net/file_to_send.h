#pragma once

#include <cstdint>
#include <filesystem>

// A regular file opened for sending in an HTTP response. One open means one version: whatever
// happens to the file by name while it is sent (a rename over it), the answer is the version
// that was opened. Move-only; closes the file when it goes unless a response took it over.
class FileToSend {
  public:
    FileToSend() = default;
    FileToSend(int descriptor, std::uint64_t size) : fd_(descriptor), size_(size) {}
    FileToSend(FileToSend&& other) noexcept : fd_(other.release()), size_(other.size_) {}
    FileToSend& operator=(FileToSend&& other) noexcept;
    ~FileToSend();

    // Whether a file is open.
    explicit operator bool() const { return fd_ >= 0; }
    // Its size in bytes when it was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over to the caller; the object is empty afterwards.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Opens the regular file `file` for reading, not inherited by child processes. Empty when it
// is missing, not a regular file or unreadable.
FileToSend open_file_to_send(const std::filesystem::path& file);
