#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `contents` to `name` inside the directory and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& contents) const;
    // The whole contents of `name` inside the directory.
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// The whole contents of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);
