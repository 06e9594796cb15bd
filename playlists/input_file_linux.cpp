/*
 * Opens a playlist input by path, or standard input for "-", as a POSIX descriptor kept in
 * handle_, which the destructor closes. regular_size gives a size only for a regular file. read
 * fills at most `most` bytes and returns 0 at the end of input.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "playlists/input_file.h"
#include "playlists/playlist_import.h"

InputFile::InputFile(const std::filesystem::path& file) {
    // Standard input is duplicated so that the destructor's close releases only the copy and
    // leaves the process's descriptor 0 open.
    const int fd = file == "-" ? ::dup(STDIN_FILENO) : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw PlaylistError({}, std::string("cannot open it: ") + std::strerror(errno));
    }
    handle_ = fd;
}

InputFile::~InputFile() {
    ::close(static_cast<int>(handle_));
}

std::optional<std::size_t> InputFile::regular_size() const {
    struct stat status {};
    if (::fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(status.st_size);
}

std::size_t InputFile::read(char* into, std::size_t most) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), into, most);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        // EINTR means a signal arrived before any byte was read, so the call is repeated rather
        // than reported.
        if (errno != EINTR) {
            throw PlaylistError({}, std::string("cannot read it: ") + std::strerror(errno));
        }
    }
}
