/*
 * Opens a playlist input by path, or standard input for "-", as a Win32 HANDLE kept in handle_ as
 * an integer. Only handles opened here are owned, and the destructor closes only those.
 * regular_size gives a size only for disk files. read returns 0 at the end of input, including a
 * pipe whose writer has gone, so callers can loop until 0 as on Linux.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/windows_text.h"
#include "playlists/input_file.h"
#include "playlists/playlist_import.h"

InputFile::InputFile(const std::filesystem::path& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (file == "-") {
        handle = ::GetStdHandle(STD_INPUT_HANDLE);
        // The process's standard input handle is borrowed, not opened here, so the destructor must
        // leave it open.
        owned_ = false;
    } else {
        // Others may go on writing, renaming or removing the file while it is read, as on Linux.
        handle = ::CreateFileW(file.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, while GetStdHandle gives nullptr when
    // the process has no standard input; both are refused.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        throw PlaylistError({}, "cannot open it: " + system_error_text(::GetLastError()));
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

InputFile::~InputFile() {
    if (owned_) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

std::optional<std::size_t> InputFile::regular_size() const {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(size.QuadPart);
}

std::size_t InputFile::read(char* into, std::size_t most) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so each request is capped at 1 GiB (1u << 30). For example,
    // most = 5 GiB reads at most 1 GiB, and the caller's loop asks again for the rest.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(most, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into, want, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        // A pipe whose writer has closed it is at its end.
        if (error == ERROR_BROKEN_PIPE) {
            return 0;
        }
        throw PlaylistError({}, "cannot read it: " + system_error_text(error));
    }
    return got;
}
