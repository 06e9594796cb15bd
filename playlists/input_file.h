#pragma once

// An input file of the importer opened for reading, "-" standing for standard input. One
// implementation per system: descriptors on Linux, handles on Windows (wide file names there).
// Errors are PlaylistError with the system's reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

class InputFile {
  public:
    explicit InputFile(const std::filesystem::path& file);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The size of a regular file; nothing for a pipe, a terminal or the like.
    std::optional<std::size_t> regular_size() const;
    // Reads up to `most` bytes into `into`; 0 at the end of the input.
    std::size_t read(char* into, std::size_t most);

  private:
    // A descriptor on Linux, a HANDLE on Windows.
    std::intptr_t handle_;
    // Whether the handle is ours to close (standard input's on Windows is not).
    bool owned_ = true;
};
