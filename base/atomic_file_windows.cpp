/*
 * Win32 half of the atomic write. CreateFileW, with no sharing, writes and flushes the temporary,
 * and MoveFileExW replaces the target with write-through. A failed step deletes the temporary and
 * throws the system's message.
 */
#include <stdexcept>

#include <windows.h>

#include "base/atomic_file.h"
#include "base/windows_text.h"

void write_new_file(const std::filesystem::path& file, std::string_view contents) {
    HANDLE out = ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        throw std::runtime_error(system_error_text(::GetLastError()));
    }
    DWORD count = 0;
    bool written =
        ::WriteFile(out, contents.data(), static_cast<DWORD>(contents.size()), &count, nullptr) &&
        count == contents.size();
    // The rename must not reach the disk before the data does, or a crash leaves an empty file.
    written = written && ::FlushFileBuffers(out);
    // Taken before CloseHandle, which could overwrite the last error.
    const DWORD error = written ? 0 : ::GetLastError();
    ::CloseHandle(out);
    if (!written) {
        ::DeleteFileW(file.wstring().c_str());
        throw std::runtime_error(system_error_text(error));
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.wstring().c_str(), to.wstring().c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(from.wstring().c_str());
        throw std::runtime_error("cannot replace " + narrow(to.wstring()) + ": " +
                                 system_error_text(error));
    }
}
