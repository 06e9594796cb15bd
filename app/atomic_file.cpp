#include "app/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

std::runtime_error file_error(const std::string& what, const std::filesystem::path& path,
                              int error) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::string name = "." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter++) + ".tmp";
    return path.parent_path() / name;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(from, ignored);
        throw std::runtime_error("cannot replace " + to.string() + ": " + error.message());
    }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path temporary = temporary_sibling(path);
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (!file) {
        throw file_error("cannot write", path, errno);
    }
    bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    written = std::fflush(file) == 0 && written;
#ifdef WAVELARK_LINUX
    // The rename must not reach the disk before the data does, or a crash leaves an empty file.
    written = ::fsync(::fileno(file)) == 0 && written;
#endif
    const int error = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(temporary.string().c_str());
        throw file_error("cannot write", path, error ? error : EIO);
    }
    replace_file(temporary, path);
}
