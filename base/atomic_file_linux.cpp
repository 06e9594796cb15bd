/*
 * POSIX half of the atomic write. The temporary is written through stdio and synced to the disk,
 * and rename then replaces the target. On any failure the temporary is removed before the error is
 * thrown.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "base/atomic_file.h"

void write_new_file(const std::filesystem::path& file, std::string_view contents) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        throw std::runtime_error(std::strerror(errno));
    }
    bool written = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
    // Every step runs even after an earlier one failed, so the stream is always closed.
    written = std::fflush(out) == 0 && written;
    // The rename must not reach the disk before the data does, or a crash leaves an empty file.
    written = ::fsync(::fileno(out)) == 0 && written;
    // Saved before fclose, which may change errno; EIO is reported when no call set one.
    const int error = errno;
    written = std::fclose(out) == 0 && written;
    if (!written) {
        std::remove(file.c_str());
        throw std::runtime_error(std::strerror(error ? error : EIO));
    }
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
